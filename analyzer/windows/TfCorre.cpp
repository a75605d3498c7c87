/*
 * Builds the non-modal settings dialog for the correlation meter: a three-item speed group and
 * four colour buttons, each of which writes its colour straight into a colour field of the meter
 * when it changes. The speed reaches the meter through SelectSpeed when the group is clicked, once
 * at construction, and from a load action after the settings load. The settings store gets two
 * entries for the one "average_c" key: one that is only saved and one that is only loaded. Each
 * time the dialog is shown, FormShow reads the speed and the colours from the registry again.
 */
#include "analyzer/windows/TfCorre.h"

#include "analyzer/app/Registry.h"
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/controls/TMMColorButton.h"
#include "analyzer/controls/TRadioGroupBox.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/panels/TCorrelationMeter.h"

#include <QLabel>
#include <QPushButton>

TfCorre::TfCorre(TAnalyzerContext& Context, TCorrelationMeter& Meter)
    : QDialog(Context.MainWindow, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_ctx(Context), m_meter(Meter)
{
    setObjectName("fCorre");
    setWindowTitle("Correlation Meter Settings");
    setFixedSize(311, 210);
    setModal(false);

    auto* speed = new QLabel("Correlation Speed", this);
    speed->setGeometry(12, 8, 130, 18);
    rg_correlation = new TRadioGroupBox(this, "rg_correlation", "", {" FAST", " MIDDEL", " SLOW"}, 1);
    rg_correlation->setGeometry(10, 26, 130, 120);
    rg_correlation->OnClick = [this](TRadioGroupBox*) { rg_correlationClick(); };

    // Row holds a reference to the member pointer, so assigning r.button in the loop fills the
    // header's button fields.
    struct Row {
        TMMColorButton*& button;
        const char* name;
        const char* caption;
        QColor start;
        QColor* target;
    };
    Row rows[] = {{color_1, "color_1", "Line", Qt::white, &m_meter.CorrLineColor},
                  {MMColorButton5, "MMColorButton5", "Bar 0", QColor(255, 255, 128), &m_meter.CorrZeroColor},
                  {MMColorButton4, "MMColorButton4", "Bar > 0", QColor(0, 255, 0), &m_meter.CorrPlusColor},
                  {MMColorButton6, "MMColorButton6", "Bar < 0", Qt::red, &m_meter.CorrMinusColor}};
    int y = 12;
    for (Row& r : rows) {
        auto* l = new QLabel(r.caption, this);
        l->setGeometry(160, y + 2, 60, 18);
        r.button = new TMMColorButton(this, r.name, r.start);
        r.button->setGeometry(222, y, 76, 22);
        // The pointer is copied out because r refers into the local rows array, which ends with
        // the constructor; the lambda must not capture r.
        QColor* target = r.target;
        r.button->OnChange = [target](TMMColorButton* b) { *target = b->Color(); };
        // Rows sit 32 pixels apart, at y 12, 44, 76 and 108.
        y += 32;
    }

    btn_okay = new QPushButton("Okay", this);
    btn_okay->setObjectName("btn_okay");
    btn_okay->setGeometry(118, 166, 80, 28);
    connect(btn_okay, &QPushButton::clicked, this, [this] { btn_okayClick(); });

    m_ctx.Menu.Bind("CorrelationSettings1Click", [this] { CorrelationSettings1Click(); });
    // The selected speed is in force from the start, before and again after the settings load.
    m_meter.SelectSpeed(rg_correlation->ItemIndex());
    DeclareSettings();
}

void TfCorre::DeclareSettings()
{
    TSettingsRegistry& s = m_ctx.Settings;
    // Save-only entry: it writes the current item index, and its load function does nothing.
    TRegistryValue saved{{ssRegistry, rsAverageC}, {lsCorrelation, 0}, "average_c",
                         [this] { return QVariant(rg_correlation->ItemIndex()); }, [](const QVariant&) {}};
    saved.Loaded = false;
    s.AddRegistryValue(saved);
    // Loading reads the slowest speed when nothing is stored.
    TRegistryValue loaded{{ssRegistry, rsAverageC}, {lsCorrelation, 1}, "average_c", [] { return QVariant(49); },
                          [this](const QVariant& v) { SelectStoredSpeed(v.toInt()); }};
    // Saved is false so this entry does not write the key a second time. Its default of 49 goes
    // through SelectStoredSpeed and, with three items, becomes min(49, 2) = 2.
    loaded.Saved = false;
    s.AddRegistryValue(loaded);
    // Hands the group's index, as it stands after loading, to the meter. The 10 in the key numbers
    // it after the two entries, which use 0 and 1.
    s.AddLoadAction({{lsCorrelation, 10}, [this] { m_meter.SelectSpeed(rg_correlation->ItemIndex()); }});
}

void TfCorre::SelectStoredSpeed(int Item)
{
    if (Item < 0)
        return;
    // The item is clamped to the last one, so 5 with three items selects item 2.
    rg_correlation->SetItemIndex(std::min(Item, rg_correlation->Count() - 1));
}

void TfCorre::CorrelationSettings1Click()
{
    show();
    // raise brings the dialog to the front when it is already open.
    raise();
}

void TfCorre::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TfCorre::FormShow()
{
    // Each read falls back to the control's current value, so a key that is missing leaves that
    // control as it is.
    SelectStoredSpeed(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "average_c", rg_correlation->ItemIndex()));
    MMColorButton5->SetColorValue(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "c_bar_o", MMColorButton5->ColorValue()));
    MMColorButton6->SetColorValue(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "c_bar_m", MMColorButton6->ColorValue()));
    MMColorButton4->SetColorValue(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "c_bar_p", MMColorButton4->ColorValue()));
    color_1->SetColorValue(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "c_line", color_1->ColorValue()));
}

void TfCorre::rg_correlationClick()
{
    m_meter.SelectSpeed(rg_correlation->ItemIndex());
}
