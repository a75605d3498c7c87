#pragma once
// Errors raised where nobody is watching (a device's buffer handler, a worker thread) are carried
// to the main thread and shown there through the dialog service, once per burst of the same text.
class QWidget;

void InstallErrorBridge(QWidget* Parent);
void RemoveErrorBridge();
