/*
 * Builds the "Outfit preference" tool window: one group of LED spinners and colour swatches for
 * the main spectrum display, one for the background spectrum held by the background renderer, a
 * Lines/Bars choice, and a skin choice that loads a style sheet for the whole application. Every
 * handler applies its change at once; background handlers fetch the renderer's spectrum on each
 * call and then ask the renderer to redraw. A single-shot timer, restarted on each show and skin
 * click, re-applies the spinners' own style sheets after the application sheet has changed.
 * DeclareSettings registers colours, spinners, display mode and skin with the settings registry.
 */
#include "analyzer/windows/TfOutfitSpec.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/Registry.h"
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/controls/TMMColorButton.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/controls/TRadioGroup.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"
#include "analysis/MMOscope.h"
#include "analysis/MMSpectrum.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <initializer_list>
#include <iterator>

namespace {

// rg_skin item n loads SkinFiles[n], so this list and the fourteen skin labels must keep the same
// length and order.
const char* const SkinFiles[] = {"mxskin11.qss", "mxskin20.qss", "mxskin15.qss", "mxskin60.qss", "mxskin24.qss",
                                 "mxskin28.qss", "mxskin29.qss", "mxskin30.qss", "mxskin35.qss", "mxskin40.qss",
                                 "mxskin47.qss", "mxskin56.qss", "mxskin59.qss", "mxskin67.qss"};

const QColor MoneyGreen(0xC0, 0xDC, 0xC0), Cream(0xFF, 0xFB, 0xF0), Silver(0xC0, 0xC0, 0xC0), Gray(0x80, 0x80, 0x80),
    Teal(0x00, 0x80, 0x80);

// A style sheet worth applying: text with at least one complete rule and balanced braces.
bool LooksLikeStyleSheet(const QString& Text)
{
    // Counts every brace, including any inside comments or quoted strings. Example: "a{b}" passes
    // with one rule; "a{" ends at depth 1 and "}{" drops below zero at once, so both fail; an
    // empty text has no rules and fails.
    int depth = 0, rules = 0;
    for (QChar c : Text) {
        if (c == '{')
            ++depth;
        else if (c == '}') {
            if (--depth < 0)
                return false;
            ++rules;
        }
    }
    return depth == 0 && rules > 0;
}

struct SpinRow {
    // Points at the member that receives the new spinner, so one table both creates and assigns
    // each control.
    TMMLEDSpin** spin;
    const char* name;
    const char* caption;
    int min, max, start;
};

struct ColorRow {
    TMMColorButton** button;
    const char* name;
    const char* caption;
    QColor start;
};

// The left column of a spectrum's group: a caption and an LED spinner a row.
void AddSpinRows(QWidget* Group, std::initializer_list<SpinRow> Rows)
{
    // Rows start at y 22 and step 30: five rows sit at 22, 52, 82, 112 and 142, leaving the space
    // below for what the caller adds.
    int top = 22;
    for (const SpinRow& r : Rows) {
        auto* l = new QLabel(r.caption, Group);
        l->setGeometry(10, top + 3, 72, 16);
        *r.spin = new TMMLEDSpin(Group, r.name, r.min, r.max, r.start);
        (*r.spin)->setGeometry(82, top, 52, 22);
        top += 30;
    }
}

// The right column: a colour swatch and its caption a row.
void AddColorRows(QWidget* Group, std::initializer_list<ColorRow> Rows)
{
    int top = 22;
    for (const ColorRow& r : Rows) {
        *r.button = new TMMColorButton(Group, r.name, r.start);
        // Room for "Spectrum Background" in full inside the group (it needs 109 pixels).
        (*r.button)->setGeometry(140, top, 32, 22);
        auto* l = new QLabel(r.caption, Group);
        l->setGeometry(175, top + 3, 111, 16);
        top += 30;
    }
}

} // namespace

TfOutfitSpec::TfOutfitSpec(TAnalyzerContext& Context, TBackgroundRenderer& Background, QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_ctx(Context), m_back(Background), m_ledTimer(new QTimer(this))
{
    setObjectName("fOutfitSpec");
    setWindowTitle("Outfit preference");
    setFixedSize(600, 400);
    QFont f("Arial");
    f.setPixelSize(11);
    setFont(f);
    // The builders must run before the RadioGroup1 read below and before DeclareSettings, both of
    // which use the controls they create.
    BuildMain();
    BuildBackground();
    BuildSkins();

    // The LED look of the spinners comes back after a skin has restyled the window.
    m_ledTimer->setInterval(500);
    // Calling start on the running single-shot timer restarts its count, so a quick run of skin
    // clicks restyles once, 500 ms after the last.
    m_ledTimer->setSingleShot(true);
    connect(m_ledTimer, &QTimer::timeout, this, [this] {
        for (TMMLEDSpin* s : findChildren<TMMLEDSpin*>())
            s->setStyleSheet(s->styleSheet());
    });

    // BuildBackground preselects item 1 (Bars) through SelectQuietly, and the renderer is told the
    // result here; any item other than 0 (Lines) counts as bars.
    m_back.SetBarsByDefault(RadioGroup1->ItemIndex() != 0);
    Context.Menu.Bind("Spectrum1Click", [this] {
        show();
        raise();
        activateWindow();
    });
    DeclareSettings();
}

QColor TfOutfitSpec::BarColor(int Number) const
{
    // Only the three main bar colours are reachable: 0 or below gives button 1, 4 or above gives
    // button 3.
    return ColorButton(std::clamp(Number, 1, 3))->Color();
}

TMMSpectrum* TfOutfitSpec::Back() const
{
    return m_back.BackgroundSpectrum();
}

void TfOutfitSpec::RefreshBackground()
{
    m_back.RefreshBackground();
}

void TfOutfitSpec::BuildMain()
{
    auto* g = new QGroupBox("Main Spectrum", this);
    g->setGeometry(8, 6, 288, 236);
    AddSpinRows(g, {{&MMLEDSpin55, "MMLEDSpin55", "OL Point 1", 1, 99, 85},
                    {&MMLEDSpin1, "MMLEDSpin1", "OL Point 2", 1, 99, 86},
                    {&MMLEDSpin2, "MMLEDSpin2", "Spot Space", 0, 5, 0},
                    {&MMLEDSpin3, "MMLEDSpin3", "Spot Height", 0, 50, 1},
                    {&MMLEDSpin4, "MMLEDSpin4", "Space", 0, 9, 1}});
    TMMSpectrum* s = m_ctx.Displays.MMSpectrum1;
    MMLEDSpin55->OnChange = [s](TMMLEDSpin* x) { s->SetPoint1(x->Value()); };
    MMLEDSpin1->OnChange = [s](TMMLEDSpin* x) { s->SetPoint2(x->Value()); };
    MMLEDSpin2->OnChange = [s](TMMLEDSpin* x) { s->SetSpotSpace(x->Value()); };
    MMLEDSpin3->OnChange = [s](TMMLEDSpin* x) { s->SetSpotHeight(x->Value()); };
    MMLEDSpin4->OnChange = [s](TMMLEDSpin* x) { s->SetSpace(x->Value()); };

    AddColorRows(g, {{&MMColorButton1, "MMColorButton1", "Bar Color 1", MoneyGreen},
                     {&MMColorButton2, "MMColorButton2", "Bar Color 2", Cream},
                     {&MMColorButton3, "MMColorButton3", "Bar Color 3", Qt::red},
                     {&MMColorButton4, "MMColorButton4", "Grid Color", Silver},
                     {&MMColorButton5, "MMColorButton5", "Scale Text", Qt::black},
                     {&MMColorButton11, "MMColorButton11", "Spectrum Background", Gray}});
    MMColorButton1->OnChange = [this](TMMColorButton* b) {
        ApplyBarColor(0, b->Color());
        // Bar colour 1 also sets the oscilloscope's foreground, when the context has an
        // oscilloscope.
        if (TMMOscope* o = m_ctx.Displays.MMOscope1)
            o->SetForegroundColor(b->Color());
    };
    MMColorButton2->OnChange = [this](TMMColorButton* b) { ApplyBarColor(1, b->Color()); };
    MMColorButton3->OnChange = [this](TMMColorButton* b) { ApplyBarColor(2, b->Color()); };
    MMColorButton4->OnChange = [s](TMMColorButton* b) { s->SetColors(scGrid, b->Color()); };
    MMColorButton5->OnChange = [s](TMMColorButton* b) {
        s->SetColors(scScaleLine, b->Color());
        s->SetColors(scScaleText, b->Color());
    };
    MMColorButton11->OnChange = [s](TMMColorButton* b) { s->SetColor(b->Color()); };
}

void TfOutfitSpec::ApplyBarColor(int Index, const QColor& Color)
{
    TMMSpectrum* s = m_ctx.Displays.MMSpectrum1;
    // Index 0 to 2 is an offset from scBar1 and from scInactive1, so each of those colour runs
    // must stay consecutive. darker(420) divides the colour's value by 4.2: the 220 of MoneyGreen
    // becomes about 52.
    s->SetColors(static_cast<TMMSpectrumColor>(scBar1 + Index), Color);
    // Unlit spots as RestoreSpectrumLook draws them: a dark shade of the bar colour.
    s->SetColors(static_cast<TMMSpectrumColor>(scInactive1 + Index), Color.darker(420));
}

void TfOutfitSpec::BuildBackground()
{
    auto* g = new QGroupBox("Background Spectrum", this);
    g->setGeometry(304, 6, 288, 236);
    AddSpinRows(g, {{&MMLEDSpin5, "MMLEDSpin5", "OL Point 1", 1, 99, 85},
                    {&MMLEDSpin6, "MMLEDSpin6", "OL Point 2", 1, 99, 86},
                    {&MMLEDSpin7, "MMLEDSpin7", "Spot Space", 0, 5, 0},
                    {&MMLEDSpin8, "MMLEDSpin8", "Spot Height", 0, 50, 1},
                    {&MMLEDSpin9, "MMLEDSpin9", "Space", 0, 9, 1}});
    // Wraps a handler so it runs only while the renderer has a background spectrum;
    // RefreshBackground is called in either case. The inner lambda is generic, so one wrapper
    // serves both spinners and colour buttons.
    auto back = [this](auto apply) {
        return [this, apply](auto* control) {
            if (TMMSpectrum* b = Back())
                apply(b, control);
            RefreshBackground();
        };
    };
    MMLEDSpin5->OnChange = back([](TMMSpectrum* b, TMMLEDSpin* x) { b->SetPoint1(x->Value()); });
    MMLEDSpin6->OnChange = back([](TMMSpectrum* b, TMMLEDSpin* x) { b->SetPoint2(x->Value()); });
    MMLEDSpin7->OnChange = back([](TMMSpectrum* b, TMMLEDSpin* x) { b->SetSpotSpace(x->Value()); });
    MMLEDSpin8->OnChange = back([](TMMSpectrum* b, TMMLEDSpin* x) { b->SetSpotHeight(x->Value()); });
    MMLEDSpin9->OnChange = back([](TMMSpectrum* b, TMMLEDSpin* x) { b->SetSpace(x->Value()); });

    AddColorRows(g, {{&MMColorButton6, "MMColorButton6", "Bar Color 1", Teal},
                     {&MMColorButton7, "MMColorButton7", "Bar Color 2", Teal},
                     {&MMColorButton8, "MMColorButton8", "Bar Color 3", Qt::red},
                     {&MMColorButton9, "MMColorButton9", "Grid Color", Gray},
                     {&MMColorButton10, "MMColorButton10", "Scale Text", Qt::black}});
    // Each background picture sets the renderer's bar colours afresh from these.
    for (int i = 0; i < 3; ++i)
        ColorButton(6 + i)->OnChange = [this, i](TMMColorButton* x) {
            // Bar colours 6 to 8 go to the renderer as indices 0 to 2, not to the background
            // spectrum, and need no background spectrum to be stored.
            m_back.SetBackgroundBarColor(i, x->Color());
            RefreshBackground();
        };
    MMColorButton9->OnChange = back([](TMMSpectrum* b, TMMColorButton* x) { b->SetColors(scGrid, x->Color()); });
    MMColorButton10->OnChange = back([](TMMSpectrum* b, TMMColorButton* x) {
        b->SetColors(scScaleLine, x->Color());
        b->SetColors(scScaleText, x->Color());
    });

    RadioGroup1 = new TRadioGroup(g, "RadioGroup1", " Background Display Mode  ", {"Lines", "Bars"}, 2);
    RadioGroup1->setGeometry(10, 176, 152, 48);
    // Starts on Bars; the setter of the Lines/Bars registry entry in DeclareSettings replaces this
    // choice when it is applied.
    RadioGroup1->SelectQuietly(1);
    RadioGroup1->OnClick = [this](TRadioGroup* r) {
        // The choice is written at once and again in closeEvent, under the same "Lines/Bars" name
        // that the registry entry in DeclareSettings uses.
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "Lines/Bars", r->ItemIndex());
        m_back.SetBarsByDefault(r->ItemIndex() != 0);
        RefreshBackground();
    };
    Button1 = new QPushButton("Refresh Background", g);
    Button1->setObjectName("Button1");
    Button1->setGeometry(170, 188, 112, 28);
    connect(Button1, &QPushButton::clicked, this, [this] { RefreshBackground(); });
}

void TfOutfitSpec::BuildSkins()
{
    QStringList items;
    // Fourteen labels, one per SkinFiles entry; item 9 ("Skin 10") is preselected and maps to
    // SkinFiles[9].
    for (int i = 1; i <= 13; ++i)
        items << QString("Skin %1").arg(i);
    items << "Skin  14";
    rg_skin = new TRadioGroup(this, "rg_skin", " Program Skins ", items, 7);
    rg_skin->setGeometry(8, 248, 584, 100);
    rg_skin->SelectQuietly(9);
    rg_skin->OnClick = [this](TRadioGroup*) { rg_skinClick(); };
    Button2 = new QPushButton("Okay", this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(500, 360, 92, 30);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

TMMColorButton* TfOutfitSpec::ColorButton(int Number) const
{
    TMMColorButton* const buttons[] = {MMColorButton1, MMColorButton2, MMColorButton3, MMColorButton4, MMColorButton5,
                                       MMColorButton6, MMColorButton7, MMColorButton8, MMColorButton9, MMColorButton10};
    // Numbers 1 to 5 are the main bar, grid and scale buttons, 6 to 10 the background ones; any
    // number outside 1 to 10 clamps to the nearer end.
    return buttons[std::clamp(Number, 1, 10) - 1];
}

QString TfOutfitSpec::SkinFile(int Item)
{
    // An item outside the table, or an empty shipped skins folder path, gives an empty name, which
    // LoadSkin treats as failure.
    if (Item < 0 || Item >= static_cast<int>(std::size(SkinFiles)))
        return QString();
    const QString folder = AppFolders::ShippedFolder(AppFolders::Skins);
    return folder.isEmpty() ? QString() : folder + "/" + SkinFiles[Item];
}

bool TfOutfitSpec::LoadSkin(int Item)
{
    const QString name = SkinFile(Item);
    QFile f(name);
    // Files over 1 << 20 = 1,048,576 bytes are refused before reading; on any failure the current
    // application style sheet stays as it is.
    if (name.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text) || f.size() > 1 << 20)
        return false;
    const QString text = QString::fromUtf8(f.readAll());
    if (!LooksLikeStyleSheet(text))
        return false;
    qApp->setStyleSheet(text);
    return true;
}

void TfOutfitSpec::rg_skinClick()
{
    LoadSkin(rg_skin->ItemIndex());
    m_ledTimer->start();
}

void TfOutfitSpec::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Centres on the current screen's free area; rect() is local, so its centre is half the window
    // size. Example: an available area of 1920×1040 at 0,0 has centre 959,519; minus 299,199 puts
    // the window at 660,320.
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    m_ledTimer->start();
}

void TfOutfitSpec::closeEvent(QCloseEvent* e)
{
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "Lines/Bars", RadioGroup1->ItemIndex());
    QWidget::closeEvent(e);
}

void TfOutfitSpec::DeclareSettings()
{
    TSettingsRegistry& r = m_ctx.Settings;
    // Color1 to Color10 map to ColorButton(1) to ColorButton(10) with default -1 and positions 1
    // to 10; MMColorButton11 has no entry here.
    for (int i = 1; i <= 10; ++i) {
        TMMColorButton* b = ColorButton(i);
        r.AddProjectValue(TProjectValue{{ssOutfit, i}, {lsOutfit, i}, "Color", QString("Color%1").arg(i), -1,
                                        [b] { return b->ColorValue(); }, [b](int v) { b->SetColorValue(v); }});
    }
    // Bar1 to Bar10 follow this list, not the spinner numbers: Bar4 is MMLEDSpin4 with default 8,
    // Bar5 is MMLEDSpin55, and Bar8 to Bar10 are MMLEDSpin9, 8 and 7; their positions continue at
    // 11 to 20.
    TMMLEDSpin* const bars[] = {MMLEDSpin1, MMLEDSpin2, MMLEDSpin3, MMLEDSpin4, MMLEDSpin55,
                                MMLEDSpin5, MMLEDSpin6, MMLEDSpin9, MMLEDSpin8, MMLEDSpin7};
    for (int i = 0; i < 10; ++i) {
        TMMLEDSpin* s = bars[i];
        r.AddProjectValue(TProjectValue{{ssOutfit, 11 + i}, {lsOutfit, 11 + i}, "Bars", QString("Bar%1").arg(i + 1), i == 3 ? 8 : -1,
                                        [s] { return s->Value(); }, [s](int v) { s->SetValue(v); }});
    }
    r.AddRegistryValue(TRegistryValue{{ssLinesBars, 1}, {lsLinesBars, 1}, "Lines/Bars",
                                      [this] { return QVariant(RadioGroup1->ItemIndex()); },
                                      [this](const QVariant& v) {
                                          RadioGroup1->SetItemIndex(v.toInt());
                                          // Bars-by-default follows the index the group holds
                                          // after SetItemIndex, not the raw stored number.
                                          m_back.SetBarsByDefault(RadioGroup1->ItemIndex() != 0);
                                      }});
    r.AddRegistryValue(TRegistryValue{{ssRegistry, rsSkin}, {lsSkin, 1}, "Skin", [this] { return QVariant(rg_skin->ItemIndex()); },
                                      [this](const QVariant& v) {
                                          // The stored skin is loaded also when it is the one selected already.
                                          const int item = v.toInt();
                                          if (item == rg_skin->ItemIndex())
                                              rg_skinClick();
                                          else
                                              rg_skin->SetItemIndex(item);
                                      }});
}
