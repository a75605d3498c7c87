#pragma once
// The File menu's project commands: save and load the analyzer's settings as a project file,
// and the default project that a start loads and an exit writes. Main thread.
#include <QString>

class QWidget;
class TSettingsRegistry;
struct TAnalyzerState;

class TProjectFiles {
public:
    TProjectFiles(QWidget* Owner, TSettingsRegistry& Settings, TAnalyzerState& State);

    void SaveSettings(const QString& FileName);
    void LoadSettings(const QString& FileName);
    QString DefaultProjectFile() const;

    // Handlers.
    void SaveProject1Click();
    void LoadPrject1Click();
    void SaveasDefault1Click();

private:
    QWidget* m_owner;
    TSettingsRegistry& m_settings;
    TAnalyzerState& m_state;
};
