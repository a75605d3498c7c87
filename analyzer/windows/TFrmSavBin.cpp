/*
 * A tool window with four rows, one each for Ctrl-F9 to Ctrl-F12. Each row shows the file assigned
 * in the context's State.BinData in an LED label, next to a Load button. Each show refreshes all
 * four rows from State. Load asks for a file in the peak data folder and writes the chosen path
 * into that row's slot and into LoadDialog1FileName. The window only records the names and reads
 * no file itself.
 */
#include "analyzer/windows/TFrmSavBin.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/controls/TLEDLabel.h"
#include "analyzer/main/TAnalyzerContext.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

TFrmSavBin::TFrmSavBin(TAnalyzerContext& Context, QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_ctx(Context)
{
    setObjectName("FrmSavBin");
    setWindowTitle("Load Keyboard short cut");
    setFixedSize(390, 170);
    QFont f("Arial");
    f.setPixelSize(11);
    setFont(f);

    auto* title = new QLabel("Sonalyx Value Data", this);
    title->setObjectName("Label1");
    QFont tf("Arial");
    tf.setPixelSize(16);
    tf.setBold(true);
    title->setFont(tf);
    title->setGeometry(12, 8, 366, 22);

    const char* keys[4] = {"Ctrl-F9", "Ctrl-F10", "Ctrl-F11", "Ctrl-F12"};
    const char* buttons[4] = {"SpeedButton7", "SpeedButton9", "SpeedButton11", "SpeedButton13"};
    const char* leds[4] = {"LEDText1", "LEDText2", "LEDText3", "LEDText4"};
    for (int row = 0; row < 4; ++row) {
        // Rows are 31 pixels apart: row 3 starts at 133 and ends at 157, inside the height of 170.
        const int top = 40 + row * 31;
        auto* key = new QLabel(keys[row], this);
        key->setObjectName(QString("LabelKey%1").arg(row + 1));
        key->setGeometry(12, top + 4, 60, 16);
        // 21 characters of the LED font, with a little room.
        m_led[row] = new TLEDLabel(this, leds[row], "DEFAULT");
        m_led[row]->setGeometry(76, top, 222, 24);
        m_led[row]->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        m_led[row]->setIndent(4);
        m_load[row] = new QPushButton("Load", this);
        m_load[row]->setObjectName(buttons[row]);
        m_load[row]->setGeometry(306, top, 72, 24);
        // row is captured by value, so each button updates its own slot.
        connect(m_load[row], &QPushButton::clicked, this, [this, row] { LoadRow(row); });
    }
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString TFrmSavBin::SlotText(const QString& FileName)
{
    // Keeps the file name without its folder, in upper case: "C:/x/peaks.sav" gives "PEAKS.SAV".
    return QFileInfo(FileName).fileName().toUpper();
}

void TFrmSavBin::ShowSlots()
{
    for (int row = 0; row < 4; ++row) {
        const QString& file = m_ctx.State.BinData[row];
        // An empty slot shows "DEFAULT" with an empty tooltip; a filled slot shows the full path
        // in its tooltip.
        m_led[row]->setText(file.isEmpty() ? QString("DEFAULT") : SlotText(file));
        m_led[row]->setToolTip(file);
    }
}

void TFrmSavBin::showEvent(QShowEvent* Event)
{
    // Refreshed on each show, so slots changed while the window was hidden are current when it
    // appears.
    ShowSlots();
    QWidget::showEvent(Event);
}

void TFrmSavBin::LoadRow(int Row)
{
    // The dialog is parented to the main window, not to this one; cancelling gives an empty name,
    // which leaves everything as it was.
    const QString file = TDialogService::Current().OpenFileName(m_ctx.MainWindow, "Load Sonalyx Peak Data",
                                                                 AppFolders::DataFolder(AppFolders::PeakData),
                                                                 "Sonalyx Peak Data (*.sav)");
    if (file.isEmpty())
        return;
    // The chosen file also becomes the last load file name in State.
    m_ctx.State.LoadDialog1FileName = file;
    m_led[Row]->setText(SlotText(file));
    m_led[Row]->setToolTip(file);
    m_ctx.State.BinData[Row] = file;
}
