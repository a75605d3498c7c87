#pragma once
// A program start for tests: the main window with its device windows in a throw-away program
// folder, and a registry store of the test's own.
#include "ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <QSize>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class TFrmMain;
class TfDrvIn;
class TfDrvOut;

namespace session {

// Runs the event loop until Pred holds or the time is up; returns Pred.
bool PumpUntil(const std::function<bool()>& Pred, int TimeoutMs = 10000);
void ClearRegistry();
// Where tests leave the pictures of what they drew, for a person to look at.
QString ScreenshotDir();

} // namespace session

struct MainWindowSession {
    explicit MainWindowSession(const QString& Folder, QSize Size = {1280, 900});
    ~MainWindowSession();
    std::unique_ptr<TFrmMain> main;
    TfDrvIn* drvIn = nullptr;
    TfDrvOut* drvOut = nullptr;
};

// Past the first start (no device windows) with an empty registry; scripted dialogs.
class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QTemporaryDir settings;
    QTemporaryDir folder;
    TScriptedDialogs dialogs;
};
