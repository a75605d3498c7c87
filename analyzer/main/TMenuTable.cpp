/*
 * Turns one static table into the menu bar, one QAction per item. Each action takes its handler
 * name as object name and hash key, so features find and bind items by name without holding the
 * menu layout. The constructor must run before any Bind, which looks items up in that hash. Plain
 * items start disabled and Bind is the only thing here that enables them, so an item that no
 * feature binds stays greyed out. Checkable items start enabled with their default mark, because
 * other code reads the mark rather than running a handler.
 */
#include "analyzer/main/TMenuTable.h"

#include <QAction>
#include <QMenuBar>

#include <vector>

namespace {

// Entries that give only caption, shortcut and handler are plain items, since checkable and
// checked default to false.
struct Item {
    const char* caption; // nullptr: separator
    const char* shortcut;
    const char* handler;
    bool checkable = false;
    bool checked = false;
};
struct Menu {
    const char* caption;
    std::vector<Item> items;
};

// A null caption is what marks the separator; the constructor tests it before reading shortcut or
// handler, which are null too.
const Item Separator{nullptr, nullptr, nullptr};


// Menus appear in table order and items in list order. "&" marks the Alt mnemonic and "&&" shows a
// single ampersand, so "File 1 && 4" reads "File 1 & 4". An empty shortcut string means no
// shortcut. Handler names must be unique: the hash keeps one action per name, so a repeated name
// would leave the earlier item unreachable to Bind.
const Menu Menus[] = {
    {"&File",
     {{"&Load Analyzer Setting", "Ctrl+L", "LoadPrject1Click"},
      {"&Save Analyzer Setting", "Ctrl+S", "SaveProject1Click"},
      Separator,
      {"Save Settings as Default", "Ctrl+D", "SaveasDefault1Click"},
      Separator,
      {"Exit", "Ctrl+X", "Exit1Click"}}},
    {"&Analyzer Functions",
     {{"&Real time", "Ctrl+R", "LineIn1Click"},
      {"&Wave Player", "Ctrl+W", "WavePlayer1Click"},
      {"&Generator", "Ctrl+G", "Frequ1Click"},
      {"LEQ calculator", "Ctrl+Q", "LEQcalculator1Click"}}},
    {"Dis&play Mode",
     {{"Dots", "", "Dots1Click"},
      {"Lines", "", "Lines1Click"},
      {"Vertical Lines", "", "VerticalLines1Click"},
      {"Bars", "", "Bars1Click"},
      {"Peaks", "", "Peaks1Click"},
      {"Scroll", "", "Sroll1Click"},
      {"Display RMS Level Meter", "", "DisplayCorrelationMeter1Click", true, true},
      {"Display Note information", "", "DisplayNoteinformation1Click", true, true},
      {"Change Level Meter with RMS Meter", "", "ChangeLevelMeterwithRMSMeter1Click", true, false}}},
    {"Filter &Mode",
     {{"Rectangular", "", "Rectangular1Click"},
      {"Hamming", "", "Hamming1Click"},
      {"Hanning", "", "Hanning1Click"},
      {"Backman", "", "Backman1Click"},
      {"Gausian", "", "Gausian1Click"},
      {"Welch", "", "Welch1Click"},
      {"Parzen", "", "Parzen1Click"}}},
    {"Analyzer &Data",
     {{"Store freezed Spectrum 1", "Ctrl+F1", "StoreFreeed1Click"},
      {"Store freezed Spectrum 2", "Ctrl+F2", "StoreFreezedSpectrum21Click"},
      {"Store freezed Spectrum 3", "Ctrl+F3", "StoreFreezedSpectrum31Click"},
      {"Store freezed Spectrum 4", "Ctrl+F4", "StoreFreezedSpectrum41Click"},
      Separator,
      {"Load freezed Spectrum 1", "Ctrl+F5", "LoadfreezedSpectrum11Click"},
      {"Load freezed Spectrum 2", "Ctrl+F6", "LoadfreezedSpectrum21Click"},
      {"Load freezed Spectrum 3", "Ctrl+F7", "LoadfreezedSpectrum31Click"},
      {"Load freezed Spectrum 4", "Ctrl+F8", "LoadfreezedSpectrum41Click"},
      Separator,
      {"Load freezed Background 1", "Ctrl+F9", "LoadBackground11Click"},
      {"Load freezed Background 2", "Ctrl+F10", "LoadBackground21Click"},
      {"Load freezed Background 3", "Ctrl+F11", "LoadBackground31Click"},
      {"Load freezed Background 4", "Ctrl+F12", "LoadBackground41Click"},
      Separator,
      {"Analyzer &Editor", "Ctrl+E", "AnalyzerEditor1Click"},
      {"Clear freezed Background", "", "ClearfreezedSpectrumbackground1Click"}}},
    {"A&verage",
     {{"File 1 && 4", "Shift+F1", "File121Click"},
      {"File 2 && 5", "Shift+F2", "File131Click"},
      {"File 3 && 6", "Shift+F3", "File141Click"}}},
    {"Preferen&ces",
     {{"Standard &Mixer Win95/98/00/NT", "", "SetupforInput1Click"},
      {"&Input Device", "", "InputDevice1Click"},
      {"&Output Device", "", "OutputDevice1Click"},
      {"Spectrum out&fit", "", "Spectrum1Click"},
      {"Correlation Settings", "", "CorrelationSettings1Click"},
      {"Level Settings", "", "LevelSettings1Click"}}},
    {"Mp&3/wav tools",
     {{"Convert Mp3 to Wav", "", "ConvertMp3toWav1Click"},
      {"Convert Wav to Mp3", "", "ConvertWavtoMp31Click"},
      {"Normalize wave files", "", "Normalizewavefiles1Click"},
      {"Splitt Stereo into 2 mono files", "", "SplittStereointo2monofiles1Click"},
      {"Swap left with rigth channel", "", "SwapClick"}}},
    {"&Printer", {{"Printer Setup", "", "PrinterDiablog1Click"}, {"Print Spectrum Setup", "", "PrinterSetup1Click"}}},
    {"&Info", {{"&Help-File", "", "HelpFile1Click"}, Separator, {"About", "Ctrl+A", "About1Click"}}},
    // The measurement windows, after every menu of the original layout.
    {"Mea&sure", // Alt+M is Filter Mode's
     {{"&Sound Level Meter…", "", "SoundLevelMeter1Click"},
      {"&Calibration…", "", "Calibration1Click"},
      Separator,
      {"&Loudness…", "", "Loudness1Click"},
      {"&Transfer Function…", "", "TransferFunction1Click"},
      {"S&pectrogram…", "", "Spectrogram1Click"}}},
};

} // namespace

TMenuTable::TMenuTable(QMenuBar* Bar)
{
    for (const Menu& m : Menus) {
        // Captions go through fromUtf8 so the "…" of the Measure items survives.
        QMenu* menu = Bar->addMenu(QString::fromUtf8(m.caption));
        for (const Item& it : m.items) {
            if (!it.caption) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(QString::fromUtf8(it.caption));
            a->setObjectName(it.handler);
            // A null pointer and an empty string both mean no shortcut, so an empty string never
            // reaches QKeySequence.
            if (it.shortcut && *it.shortcut) {
                a->setShortcut(QKeySequence(QString::fromUtf8(it.shortcut)));
                // The application context lets the shortcut fire while any window of the
                // application is active, not only the main window.
                a->setShortcutContext(Qt::ApplicationShortcut);
            }
            a->setCheckable(it.checkable);
            a->setChecked(it.checked);
            // Check items work without a handler (others read their mark); plain items wait for one.
            a->setEnabled(it.checkable);
            // A second item with the same handler name would replace the first here.
            m_actions.insert(QString::fromUtf8(it.handler), a);
        }
    }
}

void TMenuTable::Bind(const QString& HandlerName, std::function<void()> Handler)
{
    // A name missing from the table yields nullptr, and Bind then does nothing, so a misspelt name
    // leaves the item silently disabled.
    QAction* a = m_actions.value(HandlerName);
    if (!a)
        return;
    a->setEnabled(true);
    // The action is the connection's context, so the handler is dropped with the action. Binding
    // one name twice adds a second connection, and both handlers run on each trigger.
    QObject::connect(a, &QAction::triggered, a, [Handler = std::move(Handler)] { Handler(); });
}
