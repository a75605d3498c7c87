#pragma once
// The analyzer's main window: it builds and lays out the regions (spectrum, level column, top
// strip, lower area, button bar), the menu, panel and trigger tables, and the features that join
// them; it holds the chain and answers the keys and the analysis-source commands. The device
// windows are TDeviceWindows'.
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/bands/TBandLevels.h"
#include "analyzer/main/FeatureLinks.h"
#include "analyzer/main/TMainRegions.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TTriggerDispatch.h"

#include <QMainWindow>
#include <QString>

#include <memory>

class QAction;
class QLabel;
class QPushButton;
class QTimer;
class TAlignPanel;
class TDeviceWindows;
class TFrmInfo;
class TMenuTable;
class TPanelTable;
class TProjectFiles;
class TfDrvIn;
class TfDrvOut;

class TFrmMain : public QMainWindow, private TMainWindowOps {
public:
    explicit TFrmMain(TFrmInfo* Info = nullptr);
    ~TFrmMain() override;

    // The windows created after this one; the show step reads them.
    void SetDeviceWindows(TfDrvIn* DrvIn, TfDrvOut* DrvOut);

    TAnalyzerChain& Chain() { return m_chain; }
    const TAnalyzerDisplays& Displays() const { return m_displays; }
    TAnalyzerContext& Context() { return *m_ctx; }
    TAnalyzerState& State() { return m_state; }
    TAlignPanel* Root() const { return m_regions.Root; }
    QWidget* Region(const QString& Name) const; // a region or panel by name ("pan_main", "PanPlayer")

    // The menu item of a handler name, e.g. Action("LineIn1Click").
    QAction* Action(const QString& Handler) const;

    // Main-window operations used by the features.
    void ConnectRealTime() override;
    void ConnectPlayer() override;
    void RestoreSpectrumLook() override;
    void ClearSpectrumView() override;
    void StartInput() override;
    void StartOverloadTimer() override;
    // What the features offer the main window and each other's tests.
    const TFeatureLinks& Links() const { return *m_links; }

    // Settings (project file and registry).
    void SaveSettings(const QString& FileName);
    void LoadSettings(const QString& FileName);
    QString DefaultProjectFile() const;

    // Handlers.
    void FormShow();
    void FormResize();
    void FormClose();
    void LineIn1Click();
    void WavePlayer1Click();
    void Frequ1Click();
    void HelpFile1Click();
    void About1Click();
    void PanelButtonClick(const QString& Button);
    void SpaceKey();
    void Timer2Timer();
    void TimerOverTimer();

    // The device windows, their values and the device errors.
    TDeviceWindows& Devices() { return *m_devices; }
    // The File menu's project commands.
    TProjectFiles& Projects() { return *m_projects; }
    bool InputSetupDone() const;
    bool InputRunning() const;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildButtons();
    void BindMenu();
    void DeclareSettings();
    bool HandleKey(int Key, Qt::KeyboardModifiers Modifiers, const QString& Text);

    TFrmInfo* m_info;
    TAnalyzerChain m_chain;
    TAnalyzerDisplays m_displays;
    TAnalyzerState m_state;
    TBandLevels m_bands;
    TSettingsRegistry m_settings;
    TTriggerDispatch m_triggers;
    std::unique_ptr<TMenuTable> m_menu;
    std::unique_ptr<TPanelTable> m_panels;
    std::unique_ptr<TAnalyzerContext> m_ctx;
    std::unique_ptr<TFeatureLinks> m_links;
    std::unique_ptr<TDeviceWindows> m_devices;
    std::unique_ptr<TProjectFiles> m_projects;
    TMainRegions m_regions;
    QTimer* Timer2 = nullptr;
    QTimer* TimerOver = nullptr;
    bool m_shown = false;
    bool m_closed = false;
};
