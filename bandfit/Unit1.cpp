/*
 * Builds a fixed 921 by 332 always-on-top window: a black panel holding 31 band faders with
 * captions and value labels, framed by two disabled scale end pieces. On the first show it centres
 * itself, reads the q and n band files from the peak-data folder, and sets each fader to half
 * their difference. Moving any fader updates its value label through the fader's Tag. A load error
 * instead leaves all faders at 0 and opens a warning once the window is up.
 */
#include "bandfit/Unit1.h"

#include "bandfit/BandFile.h"
#include "bandfit/PeakDataFolder.h"
#include "bandfit/TFaderSlider.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <array>

namespace {

constexpr int FormWidth = 921;
constexpr int FormHeight = 332;

// Caption texts indexed by band - 1, one per fader column.
constexpr std::array<const char*, TForm1::Bands> BandCaptions = {
    "20",  "25",  "31",  "40",   "50",   "63",   "80",   "100",  "125",  "160",   "200",
    "250", "315", "400", "500",  "630",  "800",  "1000", "1250", "1600", "2000",  "2500",
    "3150", "4000", "5000", "6300", "8000", "10000", "12500", "16000", "20000"};

// Layout of the row: an end piece, 31 band columns, an end piece, centred on the panel.
constexpr int ColumnWidth = 27;
constexpr int EndWidth = 34;
// (921 - (2 * 34 + 31 * 27)) / 2 = (921 - 905) / 2 = 8, so the row spans x 8 to 913.
constexpr int RowLeft = (FormWidth - (2 * EndWidth + TForm1::Bands * ColumnWidth)) / 2;
constexpr int CaptionTop = 8;
constexpr int CaptionHeight = 14;
constexpr int SliderTop = 26;
constexpr int SliderHeight = 270;
// Value labels start at 300 and end at 316, inside the 332-pixel form.
constexpr int ValueTop = SliderTop + SliderHeight + 4;
constexpr int ValueHeight = 16;

const QColor Silver(192, 192, 192);

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, int pixelHeight)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelHeight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Silver);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

TFaderSlider* MakeSlider(QWidget* parent, const QRect& geometry)
{
    auto* slider = new TFaderSlider(parent);
    // End pieces get the same range, so their scale lines up tick for tick with the faders.
    slider->setRange(-12, 12);
    slider->setSingleStep(1);
    // A press beside a cap moves the fader by 3 steps.
    slider->setPageStep(3);
    slider->setValue(0);
    slider->setGeometry(geometry);
    return slider;
}

} // namespace

TForm1::TForm1(const QString& programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
    , FProgramFolder(programFolder)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("bandfit- Result"));
    // The size is fixed because all geometry below uses absolute pixels rather than a layout.
    setFixedSize(FormWidth, FormHeight);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Panel1 covers the whole client area and paints it black. Every other widget is its child,
    // which FormShow and s1Change rely on when they look widgets up by name.
    Panel1->setGeometry(rect());
    Panel1->setAutoFillBackground(true);
    QPalette palette = Panel1->palette();
    palette.setColor(QPalette::Window, Qt::black);
    Panel1->setPalette(palette);

    auto* leftEnd = MakeSlider(Panel1, {RowLeft, SliderTop, EndWidth, SliderHeight});
    leftEnd->setObjectName(QStringLiteral("sEndLeft"));
    leftEnd->SetScale(TFaderSlider::TScale::Left);
    // Disabled as well as unfocusable, so the scale cannot be moved.
    leftEnd->setEnabled(false);

    for (int band = 1; band <= Bands; ++band) {
        const int x = RowLeft + EndWidth + (band - 1) * ColumnWidth;
        // The first caption's name differs in case from the rest; kept, since lookups use these names.
        const QString captionName = band == 1 ? QStringLiteral("lab1") : QStringLiteral("Lab%1").arg(band);
        // Captions are 4 pixels wider than the column and overlap each neighbour by 2 pixels.
        MakeLabel(Panel1, captionName, QString::fromLatin1(BandCaptions[static_cast<size_t>(band - 1)]), 9)
            ->setGeometry(x - 2, CaptionTop, ColumnWidth + 4, CaptionHeight);

        auto* slider = MakeSlider(Panel1, {x, SliderTop, ColumnWidth, SliderHeight});
        slider->setObjectName(QStringLiteral("s%1").arg(band));
        // The Tag lets s1Change map whichever slider sent the signal back to its Labe label.
        slider->SetTag(band - 1);
        connect(slider, &QSlider::valueChanged, this, [this, slider] { s1Change(slider); });

        MakeLabel(Panel1, QStringLiteral("Labe%1").arg(band), QStringLiteral("0"), 11)
            ->setGeometry(x, ValueTop, ColumnWidth, ValueHeight);
    }

    // x = 8 + 34 + 31 * 27 = 879, directly after the last band column.
    auto* rightEnd = MakeSlider(Panel1, {RowLeft + EndWidth + Bands * ColumnWidth, SliderTop, EndWidth, SliderHeight});
    rightEnd->setObjectName(QStringLiteral("sEndRight"));
    rightEnd->SetScale(TFaderSlider::TScale::Right);
    rightEnd->setEnabled(false);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // FLoaded limits the centring and the file load to the first show event; later shows keep the
    // sliders as the user moved them.
    if (!FLoaded) {
        FLoaded = true;
        // Centred as a whole, frame included, on the screen the window opens on.
        if (const QScreen* shown = screen())
            move(pos() + shown->availableGeometry().center() - frameGeometry().center());
        FormShow();
    }
}

void TForm1::FormShow()
{
    const QDir folder(PeakDataFolder(FProgramFolder));
    TBandLevels q{};
    TBandLevels n{};
    try {
        // Both files are read completely before any slider moves, so a bad file leaves all at 0.
        q = ReadBandFile(folder.filePath(QStringLiteral("bandfit_q.sav")));
        n = ReadBandFile(folder.filePath(QStringLiteral("bandfit_n.sav")));
    } catch (const EBandFileError& error) {
        ShowLoadFailure(QString::fromStdString(error.what()) + QStringLiteral("\n\nFolder: ")
                        + QDir::toNativeSeparators(folder.path()));
        return;
    }

    // For example, q 7 and n -2 give 9 / 2 = 4; q -3 and n 0 give -1; q 40 and n 0 give 20, which
    // is clamped to 12.
    for (int band = 1; band <= Bands; ++band) {
        const auto k = static_cast<size_t>(band - 1);
        // 64-bit: two extreme levels must not overflow; division truncates toward zero.
        const qint64 value = (static_cast<qint64>(q[k]) - n[k]) / 2;
        auto* slider = Panel1->findChild<TFaderSlider*>(QStringLiteral("s%1").arg(band));
        auto* label = Panel1->findChild<QLabel*>(QStringLiteral("Labe%1").arg(band));
        slider->setValue(static_cast<int>(std::clamp<qint64>(value, slider->minimum(), slider->maximum())));
        // Set explicitly because setValue emits valueChanged only when the value changes, so
        // s1Change alone would not cover every band.
        label->setText(QString::number(slider->value()));
    }
}

void TForm1::s1Change(TFaderSlider* sender)
{
    // Null-checked, so a slider whose Tag has no matching label is ignored.
    if (auto* label = Panel1->findChild<QLabel*>(QStringLiteral("Labe%1").arg(sender->Tag() + 1)))
        label->setText(QString::number(sender->value()));
}

void TForm1::ShowLoadFailure(const QString& detail)
{
    // open() returns at once, so FormShow has already returned and the sliders stay at 0 behind
    // the message.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("bandfit"),
                                QStringLiteral("Can't load the files!"), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("LoadFailure"));
    box->setInformativeText(detail);
    // The box deletes itself when closed, and the single shot uses the box as its context, so
    // nothing runs if the box is gone first.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Opened once the window is up, so the message stands over the (flat) result it explains.
    QTimer::singleShot(0, box, [box] { box->open(); });
}
