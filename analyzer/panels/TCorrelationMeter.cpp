/*
 * Runs the correlation strip: the constructor finds Image4 and pan_top in the main window, builds
 * the value and note labels, and keeps an RGB32 picture that an event filter paints into Image4.
 * On each conect2 trigger the note is updated first and the correlation next. The correlation step
 * gets a coefficient from TCorrelationState for the hidden scopes' waveforms and moves the bar by
 * writing pixels. A 130 ms timer refreshes the percentage labels, and a click on any value label
 * resets the statistics. DrawCorrelationScale repaints everything and sets m_barX to -1, so the
 * next bar blanks the strip first.
 */
#include "analyzer/panels/TCorrelationMeter.h"

#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/controls/TMMColorButton.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/main/TTriggerDispatch.h"
#include "analyzer/panels/TNoteDisplay.h"
#include "analysis/MMOscope.h"
#include "analysis/MMPeakDetect.h"
#include "framework/MMDIBGraphicControl.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

// A bold 11-pixel Arial label, 15 pixels high, at the given place; the parent widget owns it
// through Qt's parent-child tree.
QLabel* ValueLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f("Arial");
    f.setPixelSize(11);
    f.setBold(true);
    l->setFont(f);
    l->setGeometry(x, y, w, 15);
    return l;
}

} // namespace

// The main window must have a child named Image4, because its size is read at once. With the main
// window as QObject parent, this object goes when the window does.
TCorrelationMeter::TCorrelationMeter(TAnalyzerContext& Context) : QObject(Context.MainWindow), m_ctx(Context)
{
    setObjectName("CorrelationMeter");
    QWidget* top = m_ctx.MainWindow->findChild<QWidget*>("pan_top");
    Image4 = m_ctx.MainWindow->findChild<QWidget*>("Image4");
    // The picture takes Image4's size once. The scale and bar coordinates assume it is wide
    // enough; the bar clips only at its right edge.
    m_picture = QImage(Image4->size(), QImage::Format_RGB32);
    m_picture.fill(Qt::black);
    // Paint events on Image4 are answered from m_picture, and move events make the side labels
    // follow.
    Image4->installEventFilter(this);

    Lab_Min = ValueLabel(top, "Lab_Min", "0,00", 152, 19, 36);
    lab_cor_p2 = ValueLabel(top, "lab_cor_p2", "0 %", 152, 35, 36);
    lab_cor_p2->setToolTip("Displays the procentual correlation (Click on it to reset)");
    Lab_Max = ValueLabel(top, "Lab_Max", "0,00", 816, 19, 44);
    lab_cor_p = ValueLabel(top, "lab_cor_p", "100 %", 816, 35, 44);
    lab_cor_p->setToolTip("Displays the percentaged correlation (Click it to reset)");
    // A mouse press on any of these four labels reaches lab_cor_pClick through eventFilter; Label6
    // and lab_note get no filter.
    for (QLabel* l : {Lab_Min, lab_cor_p2, Lab_Max, lab_cor_p})
        l->installEventFilter(this);
    Label6 = ValueLabel(top, "Label6", "Note:", 32, 19, 36);
    lab_note = ValueLabel(top, "lab_note", "C1", 69, 17, 48);
    QFont big = lab_note->font();
    big.setPixelSize(14);
    lab_note->setFont(big);
    // The 14-pixel font needs a larger box than ValueLabel gives.
    lab_note->setGeometry(69, 16, 60, 18);
    QPalette red = lab_note->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lab_note->setPalette(red);
    // Replaces the x positions given above with ones relative to Image4's current place.
    PlaceLabels();

    TAnalyzerDisplays& d = m_ctx.Displays;
    for (TMMOscope* o : {d.os_l, d.os_r}) {
        o->SetKind(okConLines);
        // Wholly above the strip: they only keep the waveforms, nobody should see an edge of them.
        o->move(o->x(), -o->height());
    }
    // The note display writes its text into lab_note from MMPeakDetect1.
    m_note = std::make_unique<TNoteDisplay>(lab_note, *m_ctx.Chain.MMPeakDetect1);
    // Looked up once: the note display asks it for every trigger.
    m_showNote = m_ctx.Menu.Action("DisplayNoteinformation1Click");

    // Independent of the triggers, so the percentages advance even while no block arrives.
    t_corre = new QTimer(this);
    t_corre->setInterval(130);
    connect(t_corre, &QTimer::timeout, this, [this] { t_correTimer(); });
    t_corre->start();

    // Orders 2 and 3 put the note before the correlation among conect2's listeners.
    m_ctx.Triggers.Listen(tsConnector2, 2, [this] { UpdateNoteDisplay(); });
    m_ctx.Triggers.Listen(tsConnector2, 3, [this] { UpdateCorrelation(); });
    DeclareSettings();
    // The first draw also sets m_barX to -1, so the first bar blanks the strip.
    DrawCorrelationScale();
}

void TCorrelationMeter::ShowStepDone()
{
    // The peak detector of the note and the band levels keeps full scale and raw levels.
    TMMPeakDetect& p = *m_ctx.Chain.MMPeakDetect1;
    // Standard 4 is the full-scale meter standard.
    p.SetMeterStandard(4);
    p.SetRefMinus18(false);
    p.SetRefMinus20(false);
    p.SetIntegrate(false);
    // Redrawing picks up the current CorrLineColor and removes any bar.
    DrawCorrelationScale();
}

TCorrelationMeter::~TCorrelationMeter() = default;

// Each colour becomes a registry value with a getter and setter that hold a pointer to the member.
// The pointers stay valid only while this object lives.
void TCorrelationMeter::DeclareSettings()
{
    struct Colour {
        int seq;
        const char* name;
        QColor* colour;
    };
    const Colour colours[] = {{rsCBarO, "c_bar_o", &CorrZeroColor},
                              {rsCBarM, "c_bar_m", &CorrMinusColor},
                              {rsCBarP, "c_bar_p", &CorrPlusColor},
                              {rsCLine, "c_line", &CorrLineColor}};
    for (const Colour& c : colours) {
        QColor* colour = c.colour;
        m_ctx.Settings.AddRegistryValue(TRegistryValue{{ssRegistry, c.seq}, {lsCorrelation, c.seq}, QString::fromLatin1(c.name),
                                                       [colour] { return QVariant(ColorToValue(*colour)); },
                                                       [colour](const QVariant& v) {
                                                           const int value = v.toInt();
                                                           // A negative value leaves the colour as it was.
                                                           if (value >= 0)
                                                               *colour = ValueToColor(value);
                                                       }});
    }
}

// Paint events for Image4 are consumed after the picture is copied in, so the widget's own
// painting never runs. Move events pass on after the labels are placed. Any mouse press on a
// filtered label is consumed as a reset.
bool TCorrelationMeter::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == Image4) {
        if (Event->type() == QEvent::Paint) {
            QPainter p(Image4);
            p.drawImage(0, 0, m_picture);
            return true;
        }
        if (Event->type() == QEvent::Move)
            PlaceLabels();
    } else if (Event->type() == QEvent::MouseButtonPress) {
        lab_cor_pClick();
        return true;
    }
    return QObject::eventFilter(Watched, Event);
}

// Keeps the value labels just outside Image4's edges, with y unchanged. Example: Image4 at x 180
// with width 600 puts lab_cor_p2 at 150, Lab_Min at 142, lab_cor_p at 790 and Lab_Max at 782.
void TCorrelationMeter::PlaceLabels()
{
    const int left = Image4->x();
    const int right = left + Image4->width();
    lab_cor_p2->move(left - 30, lab_cor_p2->y());
    Lab_Min->move(left - 38, Lab_Min->y());
    lab_cor_p->move(right + 10, lab_cor_p->y());
    Lab_Max->move(right + 2, Lab_Max->y());
}

void TCorrelationMeter::SelectSpeed(int Item)
{
    // Only the fill phase restarts; old history entries stay until the fill overwrites them.
    m_state.SelectSpeed(Item);
}

void TCorrelationMeter::UpdateCorrelation()
{
    const TAnalyzerDisplays& d = m_ctx.Displays;
    // The coefficient is recomputed only when a compared point differs from the last call.
    const long double c = m_state.CoefficientOfChanged(d.os_l->PointValues, d.os_r->PointValues);
    const TCorrelationState::TFrame f = m_state.Frame(c);
    // Each bar clears the one before, so only the frame's last is seen.
    if (f.Draws > 0)
        DrawCorrelationBar(f.Values[f.Draws - 1]);
    // Labels are set only on frames where the extreme actually moved.
    if (f.MinChanged)
        Lab_Min->setText(QString::asprintf("%7.2f", double(m_state.CorrMin)));
    if (f.MaxChanged)
        Lab_Max->setText(QString::asprintf("%7.2f", double(m_state.CorrMax)));
}

void TCorrelationMeter::UpdateNoteDisplay()
{
    // Uses the action cached in the constructor, so no lookup happens on each trigger.
    if (m_showNote->isChecked())
        m_note->UpdateNoteDisplay();
}

// Written pixel by pixel: it runs for every frame, and a painter would allocate its state. The
// bar is the strip's only content, so moving it means taking it away where it was.
void TCorrelationMeter::DrawCorrelationBar(int Value)
{
    const int W = m_picture.width();
    const int H = m_picture.height();
    // Outside these rows lie the scale's ticks, which the bar must not touch.
    const int top = 17, bottom = H - 21; // the strip between the scale's tick rows
    if (bottom < top || W <= 18)
        return;
    // Thousandths map to columns 50..550, with 300 at zero. Integer division truncates toward
    // zero, so 500 gives 425 and anything in -3..3 gives 300.
    const int v = std::clamp(Value, -1000, 1000);
    const int x = 300 + v / 4;
    // Skipping here keeps repaint requests away when the average has not moved a column.
    if (x == m_barX)
        return; // the picture shows it already
    const int was = m_barX;
    m_barX = x;
    // The thin bar from (x + 1, 18) to (x + 4, H - 20), edges excluded, in the 2-pixel pen.
    auto paintBar = [&](int at, QRgb colour) {
        for (int y = 18; y <= bottom; ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_picture.scanLine(y));
            for (int px = at + 1; px <= at + 3 && px < W; ++px)
                line[px] = colour;
        }
    };
    // Right after a scale redraw there is no old bar to erase, so the whole strip from column 18
    // rightwards is blanked.
    if (was < 0) {
        for (int y = top; y <= bottom; ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_picture.scanLine(y));
            std::fill(line + 18, line + W, qRgb(0, 0, 0));
        }
    } else {
        paintBar(was, qRgb(0, 0, 0));
    }
    // Only x of exactly 300 gets the zero colour; left of it gets the minus colour, right of it
    // the plus colour.
    paintBar(x, (x == 300 ? CorrZeroColor : x < 300 ? CorrMinusColor : CorrPlusColor).rgb());
    // Covers the old and the new bar together. Example: was 300 and x 310 give columns 301..313,
    // which hold the old bar at 301..303 and the new one at 311..313.
    const QRect changed = was < 0 ? QRect(18, top, W - 18, bottom - top + 1)
                                  : QRect(std::min(was, x) + 1, 18, std::abs(x - was) + 3, bottom - 18 + 1);
    // The bar moves many times a frame: Qt is asked once, for every column it passed.
    UpdateAtNextFrame(Image4, changed);
}

void TCorrelationMeter::DrawCorrelationScale()
{
    // Makes the next DrawCorrelationBar blank the strip instead of erasing a bar position that no
    // longer exists.
    m_barX = -1;
    QPainter p(&m_picture);
    p.fillRect(m_picture.rect(), Qt::black);
    p.setPen(QPen(CorrLineColor, 1));
    p.drawLine(40, 7, 565, 7);
    p.drawLine(40, 7, 40, 35);
    p.drawLine(565, 7, 565, 35);
    // Twenty-one ticks, 25 pixels apart, each 0.1 of coefficient across -1..+1.
    for (int x = 50; x <= 550; x += 25) {
        p.drawLine(x, 4, x, 14);
        p.drawLine(x, 34, x, 30);
    }
    QFont f("Arial");
    f.setPixelSize(10); // 7 points on the 96-dpi screen the layout was made for
    p.setFont(f);
    p.setPen(Qt::red);
    // Texts blank out the lines beneath them, so the labels on the ticks stay readable.
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::black);
    struct Label {
        int x;
        const char* upper;
        const char* lower;
    };
    // The lower row gives the arccos of each upper value in degrees, for example +.5 over 60 and
    // -1 over 180.
    static const Label labels[] = {
        {297, " 0 ", "90"}, {42, " -1 ", "180"}, {547, " +1 ", " 0"}, {420, " +.5 ", " 60"}, {165, " -.5 ", "120"}};
    for (const Label& l : labels) {
        p.drawText(QPoint(l.x, 1 + p.fontMetrics().ascent()), l.upper);
        p.drawText(QPoint(l.x, 40 + p.fontMetrics().ascent()), l.lower);
    }
    // The painter is finished before Image4 is asked to repaint from the picture.
    p.end();
    Image4->update();
}

void TCorrelationMeter::t_correTimer()
{
    // Each tick counts once, whatever the trigger rate, so the percentage is a share of time. The
    // two labels always add up to 100.
    const int p = m_state.Tick();
    lab_cor_p->setText(QString::number(p) + "%");
    lab_cor_p2->setText(QString::number(100 - p) + "%");
}

void TCorrelationMeter::lab_cor_pClick()
{
    // Min and max restart at 0, so afterwards only a negative average lowers the minimum and only
    // a positive one raises the maximum. The next timer tick overwrites the percentage texts.
    m_state.ResetStatistics();
    lab_cor_p->setText("0%");
    lab_cor_p2->setText("0%");
    Lab_Max->setText("0.00");
    Lab_Min->setText("0.00");
}
