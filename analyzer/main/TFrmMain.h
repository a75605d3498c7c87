#pragma once
// The analyzer's main window: it owns every stream component and the chain that joins them,
// the spectrum display, the level column, and the lower area that shows one feature panel.
#include <QHash>
#include <QMainWindow>
#include <QString>

#include <memory>

class QAction;
class QPushButton;
class QTimer;
class TAlignPanel;
class TFrmInfo;
class TMMConnector;
class TMMWaveIn;
class TMMWaveOut;
class TMMGenerator;
class TMMPeakDetect;
class TMMAudioFile;
class TMMTrigger;
class TMMWaveRecorder;
class TMMLevel;
class TMMLevelScale;
class TMMOscope;
class TMMSpectrum;
class TfDrvIn;
class TfDrvOut;

class TFrmMain : public QMainWindow {
public:
    explicit TFrmMain(TFrmInfo* Info = nullptr);
    ~TFrmMain() override;

    // The windows created after this one; the show step reads them.
    void SetDeviceWindows(TfDrvIn* DrvIn, TfDrvOut* DrvOut);

    // Regions.
    TAlignPanel* Root() const { return m_root; }
    QWidget* pan_top = nullptr;
    QWidget* StatusBar51 = nullptr;
    QWidget* StatusBar52 = nullptr;
    QWidget* pan_Level = nullptr;
    TMMSpectrum* MMSpectrum1 = nullptr;
    QWidget* pan_main = nullptr;
    QWidget* pan_menu2 = nullptr;
    QWidget* pan_buttons = nullptr;
    // Feature panels of the lower area (the analyzer setup shows its five sub-panels).
    QWidget* pan_analyzer = nullptr;
    QWidget* PanAna1 = nullptr;
    QWidget* PAnAna2 = nullptr;
    QWidget* PanAna3 = nullptr;
    QWidget* pan_zoom = nullptr;
    QWidget* pan_octave = nullptr;
    QWidget* PanPlayer = nullptr;
    QWidget* PanGenerat = nullptr;
    QWidget* PanCali = nullptr;
    QWidget* PanAverage = nullptr;
    QWidget* PanData = nullptr;
    QWidget* PanFFreq = nullptr;
    QWidget* Image4 = nullptr;
    QWidget* pan_overOL = nullptr;

    QPushButton* btn_analyzer = nullptr;
    QPushButton* btn_wavPlayer = nullptr;
    QPushButton* btn_rec_Peaks = nullptr;
    QPushButton* btn_PeakD = nullptr;
    QPushButton* btn_Generator = nullptr;
    QPushButton* btn_Compare = nullptr;
    QPushButton* btn_average = nullptr;
    QPushButton* btn_full = nullptr;
    QPushButton* Button25 = nullptr;

    // Stream components.
    std::unique_ptr<TMMWaveIn> MMWaveIn1;
    std::unique_ptr<TMMConnector> MMConnector1;
    std::unique_ptr<TMMConnector> conect2;
    std::unique_ptr<TMMConnector> MMConnector3;
    std::unique_ptr<TMMPeakDetect> MMPeakDetect1;
    std::unique_ptr<TMMPeakDetect> MMPeakDetect2;
    std::unique_ptr<TMMAudioFile> waveplayer;
    std::unique_ptr<TMMWaveOut> MMWaveOut1;
    std::unique_ptr<TMMGenerator> MMGenerator1;
    std::unique_ptr<TMMTrigger> Trigger;
    std::unique_ptr<TMMWaveRecorder> wavRecorder;

    // Displays: the level column, the player panel's meters, the hidden correlation scopes and
    // the generator panel's scope.
    TMMLevel* MMLevel1 = nullptr;
    TMMLevel* MMLevel2 = nullptr;
    TMMLevel* MMLevel3 = nullptr;
    TMMLevel* MMLevel4 = nullptr;
    TMMLevel* MMLevel5 = nullptr;
    TMMLevel* MMLevel6 = nullptr;
    TMMLevelScale* MMLevelScale1 = nullptr;
    TMMOscope* os_l = nullptr;
    TMMOscope* os_r = nullptr;
    TMMOscope* MMOscope1 = nullptr;

    // The menu item of a handler name, e.g. Action("LineIn1Click").
    QAction* Action(const QString& Handler) const { return m_actions.value(Handler); }
    const QHash<QString, QAction*>& Actions() const { return m_actions; }

    // Main-window operations used by the features.
    void ConnectRealTime();
    void ConnectPlayer();
    void RestoreSpectrumLook();
    void ClearSpectrumView();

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
    void Exit1Click();
    void InputDevice1Click();
    void OutputDevice1Click();
    void SetupforInput1Click();
    void HelpFile1Click();
    void About1Click();
    void SaveProject1Click();
    void LoadPrject1Click();
    void SaveasDefault1Click();
    void btn_analyzerClick();
    void btn_wavPlayerClick();
    void btn_rec_PeaksClick();
    void btn_PeakDClick();
    void btn_GeneratorClick();
    void btn_CompareClick();
    void btn_averageClick();
    void btn_fullClick();
    void Button25Click();
    void SpaceKey();
    void Timer2Timer();
    void TimerOverTimer();

    // Whether the device windows have been shown once on this machine.
    bool InputSetupDone() const { return m_inputSetupDone; }
    bool OutputSetupDone() const { return m_outputSetupDone; }
    bool InputRunning() const;
    QString BinData[4];
    bool MeterSwapped = false;
    bool FftBarsMode = false;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildRegions();
    void BuildMenu();
    void BuildButtons();
    void BuildComponents();
    void BuildLevelColumn();
    void ReportDeviceError(const std::exception& e);
    void CloseDevices();
    void ShowPanels(std::initializer_list<QWidget*> Hide, std::initializer_list<QWidget*> Show, bool FullScreen = false);
    void StartInput();
    bool HandleKey(int Key, Qt::KeyboardModifiers Modifiers, const QString& Text);

    TFrmInfo* m_info;
    TfDrvIn* m_drvIn = nullptr;
    TfDrvOut* m_drvOut = nullptr;
    TAlignPanel* m_root = nullptr;
    QHash<QString, QAction*> m_actions;
    QTimer* Timer2 = nullptr;
    QTimer* TimerOver = nullptr;
    bool m_shown = false;
    bool m_inputSetupDone = false;
    bool m_outputSetupDone = false;
    bool m_closed = false;
    QString m_lastDeviceError;
};
