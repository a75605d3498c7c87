#include "analyzer/app/ErrorBridge.h"
#include "analyzer/app/DialogService.h"
#include "platform/AppServices.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace {

QPointer<QWidget> parent;
QString lastText;
int64_t lastShownMs = 0;

void Show(const QString& Text)
{
    // A failing buffer handler may report the same fault for every buffer still queued.
    const int64_t now = platform::MilliClock();
    if (Text == lastText && now - lastShownMs < 2000)
        return;
    lastText = Text;
    lastShownMs = now;
    TDialogService::Current().ShowMessage(parent, "Sonalyx", Text);
}

void Post(const QString& Text)
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [Text] { Show(Text); }, Qt::QueuedConnection);
}

} // namespace

void InstallErrorBridge(QWidget* Parent)
{
    parent = Parent;
    platform::SetExceptionHandler([](std::exception_ptr error) {
        QString text;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            text = QString::fromStdString(e.what());
        } catch (...) {
            text = "An unknown error occurred.";
        }
        Post(text);
    });
    platform::SetMessageBoxHandler([](const std::string&, const std::string& text) { Post(QString::fromStdString(text)); });
}

void RemoveErrorBridge()
{
    platform::SetExceptionHandler(nullptr);
    platform::SetMessageBoxHandler(nullptr);
    parent = nullptr;
}
