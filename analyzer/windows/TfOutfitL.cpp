/*
 * Builds the non-modal "Levels settings" dialog and wires each control to the level displays in
 * the analyzer context or to the level column, so a change takes effect as it is made. Colour
 * buttons and LED spinners call setters on MMLevel1, MMLevel2, MMLevel5, MMLevel6 and
 * MMLevelScale1, while the three radio groups pass only their item index to TLevelColumn.
 * DeclareSettings then registers the controls with the settings registry under one running
 * sequence number. ApplyStoredBallistics reads the ballistics choice back from the registry and
 * applies it.
 */
#include "analyzer/windows/TfOutfitL.h"

#include "analyzer/app/Registry.h"
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/controls/TMMColorButton.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/controls/TRadioGroupBox.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/panels/TLevelColumn.h"
#include "analysis/MMLevel.h"
#include "analysis/MMLevelScale.h"
#include "analyzer/chain/TAnalyzerDisplays.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

const QColor MoneyGreen(192, 220, 192);
const QColor SkyBlue(166, 202, 240);
const QColor MediumGray(160, 160, 164);

// Adds a 20-pixel-high label at x, y; the default width of 110 ends before the controls placed at
// x 140 or 150.
QLabel* Caption(QWidget* parent, const QString& text, int x, int y, int w = 110)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, 20);
    return l;
}

} // namespace

TfOutfitL::TfOutfitL(TAnalyzerContext& Context, TLevelColumn& Column)
    : QDialog(Context.MainWindow, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      m_ctx(Context), m_column(Column)
{
    setObjectName("fOutfitL");
    setWindowTitle("Levels settings");
    setFixedSize(565, 579);
    setModal(false);

    auto* rmsColours = new QGroupBox("Color RMS Level", this);
    rmsColours->setGeometry(10, 8, 265, 112);
    auto* levelColours = new QGroupBox("Color Level Meter", this);
    levelColours->setGeometry(290, 8, 265, 112);
    const char* captions[3] = {"Bar Color Top", "Middle", "Button"};
    for (int i = 0; i < 3; ++i) {
        Caption(rmsColours, captions[i], 12, 22 + i * 28);
        Caption(levelColours, captions[i], 12, 22 + i * 28);
    }
    MMColorButton12 = new TMMColorButton(rmsColours, "MMColorButton12", SkyBlue);
    MMColorButton13 = new TMMColorButton(rmsColours, "MMColorButton13", MediumGray);
    MMColorButton14 = new TMMColorButton(rmsColours, "MMColorButton14", Qt::yellow);
    MMColorButton1 = new TMMColorButton(levelColours, "MMColorButton1", MoneyGreen);
    MMColorButton2 = new TMMColorButton(levelColours, "MMColorButton2", MoneyGreen);
    MMColorButton3 = new TMMColorButton(levelColours, "MMColorButton3", MoneyGreen);
    TMMColorButton* rmsButtons[3] = {MMColorButton12, MMColorButton13, MMColorButton14};
    TMMColorButton* levelButtons[3] = {MMColorButton1, MMColorButton2, MMColorButton3};
    // The handlers read the MMLevel pointers from the context's displays each time they run, so
    // they use whatever displays it holds at that moment.
    TAnalyzerDisplays& d = m_ctx.Displays;
    for (int i = 0; i < 3; ++i) {
        rmsButtons[i]->setGeometry(140, 22 + i * 28, 100, 22);
        levelButtons[i]->setGeometry(140, 22 + i * 28, 100, 22);
        // Top, middle, bottom button: bar colour 3, 2, 1.
        const int zone = 2 - i;
        // RMS colours reach only MMLevel5 and MMLevel6; the level colours in the next handler
        // reach only MMLevel1 and MMLevel2.
        rmsButtons[i]->OnChange = [&d, zone](TMMColorButton* b) {
            d.MMLevel5->SetZoneColor(zone, b->Color());
            d.MMLevel6->SetZoneColor(zone, b->Color());
        };
        levelButtons[i]->OnChange = [&d, zone](TMMColorButton* b) {
            d.MMLevel1->SetZoneColor(zone, b->Color());
            d.MMLevel2->SetZoneColor(zone, b->Color());
        };
    }

    auto* overload = new QGroupBox("Overload Zone", this);
    overload->setGeometry(10, 128, 265, 88);
    Caption(overload, "OL Level Top", 12, 24);
    Caption(overload, "OL Level Button", 12, 54);
    // Both spinners range 1 to 100; the top point starts at 86 and the bottom one at 85.
    sp_10ms = new TMMLEDSpin(overload, "sp_10ms", 1, 100, 86);
    sp_10ms->setGeometry(150, 22, 90, 24);
    MMLEDSpin1 = new TMMLEDSpin(overload, "MMLEDSpin1", 1, 100, 85);
    MMLEDSpin1->setGeometry(150, 52, 90, 24);
    // The top spinner sets point 2 on all four meters and on the scale; the bottom one sets point
    // 1 on the meters only, so the scale keeps its point 1.
    sp_10ms->OnChange = [&d](TMMLEDSpin* s) {
        for (TMMLevel* l : {d.MMLevel1, d.MMLevel2, d.MMLevel5, d.MMLevel6})
            l->SetPoint2(s->Value());
        d.MMLevelScale1->SetPoint2(s->Value());
    };
    MMLEDSpin1->OnChange = [&d](TMMLEDSpin* s) {
        for (TMMLevel* l : {d.MMLevel1, d.MMLevel2, d.MMLevel5, d.MMLevel6})
            l->SetPoint1(s->Value());
    };

    auto* peaks = new QGroupBox("Nr of Peak  && Spot Space", this);
    peaks->setGeometry(290, 128, 265, 88);
    Caption(peaks, "Peaks", 12, 24);
    Caption(peaks, "Spot Space", 12, 54);
    // Peak count (0 to 5) and spot space (0 to 2) reach only MMLevel1 and MMLevel2.
    sp_peaks = new TMMLEDSpin(peaks, "sp_peaks", 0, 5, 1);
    sp_peaks->setGeometry(150, 22, 90, 24);
    MMLEDSpin5 = new TMMLEDSpin(peaks, "MMLEDSpin5", 0, 2, 0);
    MMLEDSpin5->setGeometry(150, 52, 90, 24);
    sp_peaks->OnChange = [&d](TMMLEDSpin* s) {
        d.MMLevel1->SetNumPeaks(s->Value());
        d.MMLevel2->SetNumPeaks(s->Value());
    };
    MMLEDSpin5->OnChange = [&d](TMMLEDSpin* s) {
        d.MMLevel1->SetSpotSpace(s->Value());
        d.MMLevel2->SetSpotSpace(s->Value());
    };

    auto* decay = new QGroupBox("Decay ( speed )", this);
    decay->setGeometry(10, 224, 265, 60);
    Caption(decay, "Decay", 12, 26);
    MMLEDSpin4 = new TMMLEDSpin(decay, "MMLEDSpin4", 5, 16, 9);
    MMLEDSpin4->setGeometry(150, 24, 90, 24);
    // Goes through MMLEDSpin4Change so that SetLevelDecay and the load action share the same path
    // to the meters.
    MMLEDSpin4->OnChange = [this](TMMLEDSpin*) { MMLEDSpin4Change(); };

    // Only the item index reaches the column, so reordering these labels changes what each one
    // applies; the integration and reference groups below work the same way.
    rg_Meter = new TRadioGroupBox(this, "rg_Meter", " Meter ballistics ",
                                  {"Nordic N9", "DIN 45406", "BBC Scale", "EBU Scale", "dBFull Scale", "K-System K-20",
                                   "K-System K-14", "K-System K-12"},
                                  1);
    rg_Meter->setGeometry(10, 292, 265, 236);
    rg_Meter->OnClick = [this](TRadioGroupBox*) { rg_MeterClick(); };
    rg_integral = new TRadioGroupBox(this, "rg_integral", " Integration time ",
                                     {"none", "5 ms ", "10 ms", "15 ms", "20 ms", "300 ms"}, 0);
    rg_integral->setGeometry(290, 224, 265, 180);
    rg_integral->OnClick = [this](TRadioGroupBox*) { rg_integralClick(); };
    rg_referenz = new TRadioGroupBox(this, "rg_referenz", " Referenz Level ", {"0 dBFS", "- 18 dBFS", "- 20 dBFS"}, 0);
    rg_referenz->setGeometry(290, 412, 265, 116);
    rg_referenz->OnClick = [this](TRadioGroupBox*) { rg_referenzClick(); };

    // The doubled ampersand shows as one "&" in the label; the button only closes the dialog and
    // writes nothing itself.
    btn_close = new QPushButton("Save && Close", this);
    btn_close->setObjectName("btn_close");
    btn_close->setGeometry(228, 540, 110, 28);
    connect(btn_close, &QPushButton::clicked, this, [this] { close(); });

    m_ctx.Menu.Bind("LevelSettings1Click", [this] { LevelSettings1Click(); });
    DeclareSettings();
}

void TfOutfitL::LevelSettings1Click()
{
    show();
    raise();
}

void TfOutfitL::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The spinners' LED face comes back after a skin repainted the window.
    QTimer::singleShot(1000, this, [this] {
        for (TMMLEDSpin* s : {sp_10ms, MMLEDSpin1, sp_peaks, MMLEDSpin5, MMLEDSpin4}) {
            QPalette p = s->palette();
            p.setColor(QPalette::Base, Qt::black);
            s->setPalette(p);
        }
    });
}

void TfOutfitL::rg_MeterClick()
{
    m_column.ApplyBallistics(rg_Meter->ItemIndex());
}

void TfOutfitL::rg_integralClick()
{
    m_column.ApplyIntegration(rg_integral->ItemIndex());
}

void TfOutfitL::rg_referenzClick()
{
    m_column.ApplyReference(rg_referenz->ItemIndex());
}

void TfOutfitL::MMLEDSpin4Change()
{
    TAnalyzerDisplays& d = m_ctx.Displays;
    const int v = MMLEDSpin4->Value();
    d.MMLevel1->SetDecay(v);
    d.MMLevel2->SetDecay(v);
    // The RMS meters decay at the spinner value plus 2: a value of 9 gives 9 on MMLevel1 and
    // MMLevel2 and 11 on MMLevel5 and MMLevel6.
    d.MMLevel5->SetDecay(v + 2);
    d.MMLevel6->SetDecay(v + 2);
}

void TfOutfitL::SelectBallistics(int Item)
{
    rg_Meter->SetItemIndex(Item);
}

void TfOutfitL::SetLevelDecay(int Decay)
{
    MMLEDSpin4->SetValue(Decay);
    // Called after SetValue so the meters take the decay even if SetValue raises no OnChange, as
    // when the value is unchanged.
    MMLEDSpin4Change();
}

int TfOutfitL::LevelDecay() const
{
    return MMLEDSpin4->Value();
}

void TfOutfitL::ApplyStoredBallistics()
{
    const int stored = RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "Ballistic", 1);
    // A value from elsewhere that names no standard takes the nearest one.
    const int item = std::clamp(stored, 0, rg_Meter->Count() - 1);
    // Example: a stored 12 with eight items becomes 7, a stored -3 becomes 0. Stepping to item 0
    // first makes the final SetItemIndex a change for any other item; for item 0 there is no
    // second step, so rg_MeterClick is called directly to hand it to the column.
    rg_Meter->SetItemIndex(0);
    if (rg_Meter->ItemIndex() == item)
        rg_MeterClick();
    else
        rg_Meter->SetItemIndex(item);
}

void TfOutfitL::DeclareSettings()
{
    TSettingsRegistry& s = m_ctx.Settings;
    // Each entry takes the next seq as its position under both ssLevel and lsLevel, so inserting
    // or moving a call renumbers every entry after it.
    int seq = 0;
    auto colour = [&s, &seq](const char* section, const char* key, TMMColorButton* b) {
        ++seq;
        s.AddProjectValue({{ssLevel, seq}, {lsLevel, seq}, section, key, -1, [b] { return b->ColorValue(); },
                           [b](int v) { b->SetColorValue(v); }});
    };
    // Bar13 stores the bottom RMS button (MMColorButton14), Bar14 the top and Bar15 the middle;
    // the Bars1 keys run top to bottom.
    colour("Bars", "Bar13", MMColorButton14);
    colour("Bars", "Bar14", MMColorButton12);
    colour("Bars", "Bar15", MMColorButton13);
    colour("Bars1", "Bar1", MMColorButton1);
    colour("Bars1", "Bar2", MMColorButton2);
    colour("Bars1", "Bar3", MMColorButton3);
    auto spin = [&s, &seq](const char* section, const char* key, int def, TMMLEDSpin* b) {
        ++seq;
        s.AddProjectValue({{ssLevel, seq}, {lsLevel, seq}, section, key, def, [b] { return b->Value(); },
                           [b](int v) { b->SetValue(v); }});
    };
    // These defaults (58, 41, 0, 0, 10) differ from the spinners' start values (86, 85, 1, 0, 9).
    spin("OL Top", "Top1", 58, sp_10ms);
    spin("OL Buton", "Top2", 41, MMLEDSpin1);
    spin("NRPeak", "Peak", 0, sp_peaks);
    spin("Space", "Spa", 0, MMLEDSpin5);
    spin("Decay", "deca", 10, MMLEDSpin4);
    auto group = [&s, &seq](const char* section, const char* key, TRadioGroupBox* g, bool loaded) {
        ++seq;
        TProjectValue v{{ssLevel, seq}, {lsLevel, seq}, section, key, 0, [g] { return g->ItemIndex(); },
                        // A stored item out of range takes the nearest one.
                        [g](int v) { g->SetItemIndex(std::clamp(v, 0, g->Count() - 1)); }};
        v.Loaded = loaded;
        s.AddProjectValue(v);
    };
    group("Ballistic", "deca", rg_Meter, false);
    group("integeration", "decaint", rg_integral, true);
    group("integerationrefer", "decaintref", rg_referenz, true);
    // The loaded decay may equal the spinner's start; the meters take it in any case.
    s.AddLoadAction({{lsLevel, ++seq}, [this] { MMLEDSpin4Change(); }});

    // Only the saving side acts: the setter ignores the value, and the index stored under
    // "Ballistic" is applied by ApplyStoredBallistics, which reads that same name.
    TRegistryValue ballistic{{ssRegistry, rsBallistic}, {0, 0}, "Ballistic", [this] { return QVariant(rg_Meter->ItemIndex()); },
                             [](const QVariant&) {}};
    ballistic.Loaded = false;
    s.AddRegistryValue(ballistic);
}
