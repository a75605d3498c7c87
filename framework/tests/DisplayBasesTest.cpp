/*
 * Renders the display bases into QImages and reads pixels back to check them. Covered are bevel
 * rings and the client rectangle they leave, a graphic control's fill, the inset of a panel's
 * children, DIB canvas primitives and background pictures, the value read-out box, paced window
 * repaints and region copies from a canvas into a painter. Images are pre-filled with a sentinel
 * colour so untouched pixels can be told from drawn ones. The pacing checks call PaceWindowPaints
 * before showing the window and measure elapsed frames with PacedFrameCount.
 */
#include "framework/MMBevel.h"
#include "framework/MMColors.h"
#include "framework/MMCustomPanel.h"
#include "framework/MMDIBCanvas.h"
#include "framework/MMDIBGraphicControl.h"
#include "framework/MMGraphicControl.h"
#include "platform/testing/PumpUntil.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using test_support::PumpUntil;

// QImage::pixel returns QRgb, so colours are compared in that form. QColor::rgb gives alpha 255,
// as pixels of an RGB32 image read back.
QRgb Rgb(const QColor& c) { return c.rgb(); }

// Paints a bevel into a 20 × 10 image pre-filled with a sentinel colour.
QImage PaintInto(const TMMBevel& bevel, QRect& client, bool drawBorder = true)
{
    // (1, 2, 3) is the sentinel: a pixel still holding it was not painted.
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(qRgb(1, 2, 3));
    QPainter p(&img);
    // client receives the rectangle left inside the rings.
    bevel.PaintBevel(p, img.rect(), client, drawBorder);
    return img;
}

} // namespace

TEST(Bevel, DefaultIsOneLoweredRing)
{
    TMMBevel b;
    EXPECT_EQ(b.BevelExtend(), 1);
    QRect client;
    const QImage img = PaintInto(b, client);
    // One ring leaves a 1-pixel inset: 20 × 10 becomes (1, 1, 18, 8).
    EXPECT_EQ(client, QRect(1, 1, 18, 8));
    const QRgb shadow = Rgb(b.OuterShadowColor()), light = Rgb(b.OuterLightColor());
    // Lowered: shadow on the top and left edges, light on the right and bottom, with the top-left
    // corner shadowed and the bottom-right one lit.
    EXPECT_EQ(img.pixel(0, 0), shadow);
    EXPECT_EQ(img.pixel(10, 0), shadow);
    EXPECT_EQ(img.pixel(0, 5), shadow);
    EXPECT_EQ(img.pixel(19, 5), light);
    EXPECT_EQ(img.pixel(10, 9), light);
    EXPECT_EQ(img.pixel(19, 9), light);
    EXPECT_EQ(img.pixel(5, 5), qRgb(1, 2, 3)) << "the inside is left alone";
}

TEST(Bevel, RaisedSwapsTheColours)
{
    TMMBevel b;
    b.SetBevelOuter(bvRaised);
    QRect client;
    const QImage img = PaintInto(b, client);
    EXPECT_EQ(img.pixel(0, 0), Rgb(b.OuterLightColor()));
    EXPECT_EQ(img.pixel(19, 9), Rgb(b.OuterShadowColor()));
}

TEST(Bevel, BorderWithoutDrawBorderOnlyTakesRoom)
{
    TMMBevel b;
    // With no bevel the border width alone sets the inset: 20 - 2 × 3 = 14 wide and 10 - 2 × 3 = 4
    // high.
    b.SetBevelOuter(bvNone);
    b.SetBorderWidth(3);
    QRect client;
    const QImage img = PaintInto(b, client, false);
    EXPECT_EQ(client, QRect(3, 3, 14, 4));
    // With drawBorder false and the initial style, the top row keeps the sentinel.
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(img.pixel(x, 0), qRgb(1, 2, 3));
    // Drawing the border does not change the client rectangle.
    PaintInto(b, client, true);
    EXPECT_EQ(client, QRect(3, 3, 14, 4));
}

TEST(Bevel, TotalWidthCountsEveryRing)
{
    struct Case {
        TBevelCut outer, inner;
        int outerW, innerW, border, space;
        TBorderStyle style;
        int expected;
    };
    // Width = outer width unless bvNone + inner width unless bvNone + border width + border space,
    // plus 1 for bsSingle. Row five is 1 + 1 + 2 + 1 + 1 = 6. Row four ignores the outer width 5
    // because the outer cut is bvNone, giving 1 + 2 + 3. bvSpace counts like a cut.
    const Case cases[] = {
        {bvNone, bvNone, 1, 1, 0, 0, bsNone, 0},
        {bvLowered, bvNone, 2, 1, 0, 0, bsNone, 2},
        {bvLowered, bvRaised, 1, 2, 0, 0, bsNone, 3},
        {bvNone, bvLowered, 5, 1, 2, 3, bsNone, 6},
        {bvRaised, bvLowered, 1, 1, 2, 1, bsSingle, 6},
        {bvSpace, bvNone, 4, 1, 0, 0, bsNone, 4},
    };
    for (const auto& c : cases) {
        TMMBevel b;
        b.SetBevelOuter(c.outer);
        b.SetBevelInner(c.inner);
        b.SetBevelOuterWidth(c.outerW);
        b.SetBevelInnerWidth(c.innerW);
        b.SetBorderWidth(c.border);
        b.SetBorderSpace(c.space);
        b.SetBorderStyle(c.style);
        EXPECT_EQ(b.BevelExtend(), c.expected);
        QRect client;
        QImage img(40, 40, QImage::Format_RGB32);
        QPainter p(&img);
        b.PaintBevel(p, img.rect(), client, true);
        // PaintBevel and BevelExtend agree: the client is the image shrunk by the width on every
        // side.
        EXPECT_EQ(client, img.rect().adjusted(c.expected, c.expected, -c.expected, -c.expected));
    }
}

TEST(Bevel, RingsAreDrawnOutsideIn)
{
    TMMBevel b;
    b.SetBorderStyle(bsSingle);
    b.SetBorderWidth(1);
    b.SetBorderColor(Qt::green);
    b.SetBevelInner(bvRaised);
    b.SetInnerLightColor(Qt::yellow);
    b.SetBorderSpace(1);
    b.SetBorderSpaceColor(Qt::blue);
    QRect client;
    const QImage img = PaintInto(b, client);
    // From the outside in: the single border in the window frame colour, the initial lowered outer
    // cut, the green border width, the raised inner cut in yellow, and the blue border space. Five
    // rings on a 10-high image leave a client of height 0.
    EXPECT_EQ(img.pixel(0, 0), Rgb(mmcolors::clWindowFrame()));
    EXPECT_EQ(img.pixel(1, 1), Rgb(b.OuterShadowColor()));
    EXPECT_EQ(img.pixel(2, 2), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(3, 3), qRgb(255, 255, 0));
    EXPECT_EQ(img.pixel(4, 4), qRgb(0, 0, 255));
    EXPECT_EQ(client, QRect(5, 5, 10, 0));
}

TEST(Bevel, AssignReportsOneChange)
{
    TMMBevel source;
    source.SetBevelInner(bvRaised);
    source.SetBorderWidth(4);
    source.SetOuterShadowColor(Qt::red);
    source.SetBorderSpace(2);
    TMMBevel target;
    int changes = 0;
    target.OnChange = [&](TObject*) { ++changes; };
    // Assign copies all the properties yet raises OnChange once.
    target.Assign(source);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(target.BevelInner(), bvRaised);
    EXPECT_EQ(target.BorderWidth(), 4);
    EXPECT_EQ(target.BorderSpace(), 2);
    EXPECT_EQ(target.OuterShadowColor(), QColor(Qt::red));

    changes = 0;
    // Setters compare before reporting, so only a different value raises OnChange.
    target.SetBorderWidth(4);
    EXPECT_EQ(changes, 0) << "an unchanged value reports nothing";
    target.SetBorderWidth(5);
    EXPECT_EQ(changes, 1);
}

TEST(GraphicControl, OpaqueFillsAndTransparentLeavesTheInside)
{
    // render gets DrawChildren only, so no window background is drawn and the transparent case
    // keeps the sentinel (9, 9, 9) inside.
    for (bool transparent : {false, true}) {
        TMMGraphicControl c;
        c.resize(30, 20);
        c.SetColor(Qt::red);
        c.SetTransparent(transparent);
        QImage img(30, 20, QImage::Format_ARGB32);
        img.fill(qRgb(9, 9, 9));
        c.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(img.pixel(0, 0), Rgb(c.Bevel().OuterShadowColor()));
        EXPECT_EQ(img.pixel(15, 10), transparent ? qRgb(9, 9, 9) : qRgb(255, 0, 0)) << transparent;
        // The initial bevel of one lowered ring insets 30 × 20 to 28 × 18 either way.
        EXPECT_EQ(c.BevelClientRect(), QRect(1, 1, 28, 18));
    }
}

TEST(CustomPanel, ChildrenGetTheAreaInsideTheBevel)
{
    TMMCustomPanel panel;
    auto* layout = new QVBoxLayout(&panel);
    // The layout has no margins, so the 4-pixel inset comes from the panel: border width 3 plus
    // the one-pixel ring, giving 100 - 8 = 92 and 60 - 8 = 52.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* child = new QWidget;
    layout->addWidget(child);
    panel.Bevel().SetBorderWidth(3);
    panel.resize(100, 60);
    panel.show();
    // activate applies the geometry now, so the child's rectangle can be read at once.
    layout->activate();
    EXPECT_EQ(child->geometry(), QRect(4, 4, 92, 52));
}

TEST(DIBCanvas, RefusesOtherBitLengths)
{
    TMMDIBCanvas dib;
    EXPECT_NO_THROW(dib.SetBitLength(24));
    EXPECT_NO_THROW(dib.SetBitLength(8));
    // Only 24 and 8 are accepted. 16 throws with the message below and leaves the last accepted
    // length, 8.
    try {
        dib.SetBitLength(16);
        FAIL();
    } catch (const EMMDIBError& e) {
        EXPECT_STREQ(e.what(), "Bitlength not supported yet");
    }
    EXPECT_EQ(dib.BitLength(), 8);
}

TEST(DIBCanvas, PrimitivesClipAndDot)
{
    TMMDIBCanvas dib;
    dib.SetSize(10, 8);
    dib.SetColor(qRgb(0, 0, 0));
    dib.Fill();
    dib.SetColor(qRgb(255, 0, 0));
    // Rectangles are clipped to the canvas and exclude their right and bottom edges: (-5, -5, 3,
    // 2) fills columns 0..2 of rows 0..1.
    dib.FillRect(-5, -5, 3, 2);
    EXPECT_EQ(dib.Pixel(2, 1), qRgb(255, 0, 0));
    EXPECT_EQ(dib.Pixel(3, 1), qRgb(0, 0, 0));
    EXPECT_EQ(dib.Pixel(2, 2), qRgb(0, 0, 0));

    dib.SetColor(qRgb(0, 255, 0));
    // The last argument dots the fill, so neighbouring pixels differ and 5 of the row's 10 are
    // lit.
    dib.FillRect(0, 4, 10, 5, true);
    int lit = 0;
    for (int x = 0; x < 10; ++x)
        lit += dib.Pixel(x, 4) == qRgb(0, 255, 0);
    EXPECT_EQ(lit, 5);
    EXPECT_NE(dib.Pixel(0, 4), dib.Pixel(1, 4));

    // HSpan starts at x 8 and is clipped at the right edge, so column 9 is lit and column 7 is
    // not.
    dib.HSpan(8, 20, 7);
    EXPECT_EQ(dib.Pixel(9, 7), qRgb(0, 255, 0));
    EXPECT_EQ(dib.Pixel(7, 7), qRgb(0, 0, 0));
}

TEST(DIBCanvas, LineColoursFollowTheHeightZones)
{
    TMMDIBCanvas dib;
    dib.SetSize(4, 10);
    dib.SetColor(0);
    dib.Fill();
    // Lower, middle and upper colours with limits 3 and 6. A pixel's height is counted up from the
    // bottom row.
    const TMMZoneColors zones{qRgb(1, 0, 0), qRgb(2, 0, 0), qRgb(3, 0, 0), 3, 6};
    dib.MoveTo(0, 0);
    dib.LineTo(0, 10, zones); // rows 0..9, heights 9..0
    for (int y = 0; y < 10; ++y) {
        const int h = 9 - y;
        // Above 6 is upper, above 3 middle, else lower. Row 2 has height 7 and row 3 height 6, so
        // their colours differ.
        const int expect = h > 6 ? 3 : (h > 3 ? 2 : 1);
        EXPECT_EQ(qRed(dib.Pixel(0, y)), expect) << "row " << y;
    }
    dib.MoveTo(-5, -5);
    dib.LineTo(20, 20, zones); // clipped, no crash
    // (3, 3) lies on the clipped diagonal and has height 9 - 3 = 6.
    EXPECT_EQ(qRed(dib.Pixel(3, 3)), 2) << "height 6 is not above the upper limit";
}

TEST(DIBCanvas, ScrollAndCopy)
{
    TMMDIBCanvas a, b;
    a.SetSize(3, 6);
    b.SetSize(3, 6);
    // Row y gets red value y, so a pixel's red tells which row it came from.
    for (int y = 0; y < 6; ++y) {
        a.SetColor(qRgb(y, 0, 0));
        a.HSpan(0, 2, y);
    }
    // Rows move down by 2: row 5 now holds row 3's red value 3, and row 2 holds row 0's value 0.
    a.ScrollDown(2);
    EXPECT_EQ(qRed(a.Pixel(1, 5)), 3);
    EXPECT_EQ(qRed(a.Pixel(1, 2)), 0);
    b.CopyFrom(a);
    EXPECT_EQ(b.Pixel(2, 4), a.Pixel(2, 4));
}

TEST(DIBCanvas, BackgroundPictureStretchesOrTiles)
{
    // Four different corner colours, so stretched and tiled placement can be told apart.
    QImage pic(2, 2, QImage::Format_RGB32);
    pic.setPixel(0, 0, qRgb(255, 0, 0));
    pic.setPixel(1, 0, qRgb(0, 255, 0));
    pic.setPixel(0, 1, qRgb(0, 0, 255));
    pic.setPixel(1, 1, qRgb(255, 255, 255));
    TMMDIBCanvas dib;
    dib.SetSize(8, 8);
    dib.SetBackground(&pic);
    dib.FillBackground(qRgb(0, 0, 0));
    EXPECT_EQ(qRed(dib.Pixel(0, 0)), 255) << "stretched: the top left quarter is red";
    // The bottom-left quarter comes from the blue pixel; only blue above 200 is required there.
    EXPECT_GT(qBlue(dib.Pixel(0, 7)), 200);

    dib.SetStretchBackGround(false);
    dib.FillBackground(qRgb(0, 0, 0));
    // Tiled, canvas (x, y) shows picture (x mod 2, y mod 2): (2, 0) is red and (3, 2) green.
    EXPECT_EQ(dib.Pixel(2, 0), qRgb(255, 0, 0)) << "tiled: the picture repeats every 2 pixels";
    EXPECT_EQ(dib.Pixel(3, 2), qRgb(0, 255, 0));

    // With no picture, FillBackground uses the colour it is given.
    dib.SetBackground(nullptr);
    dib.FillBackground(qRgb(7, 7, 7));
    EXPECT_EQ(dib.Pixel(3, 3), qRgb(7, 7, 7));
}

TEST(DIBGraphicControl, BackgroundNeedsAPicture)
{
    TMMDIBGraphicControl c;
    // Turning the background on without a picture is refused.
    c.SetUseBackGroundDIB(true);
    EXPECT_FALSE(c.UseBackGroundDIB());
    QImage pic(4, 4, QImage::Format_RGB32);
    pic.fill(qRgb(10, 20, 30));
    c.SetBackGroundDIB(pic);
    c.SetUseBackGroundDIB(true);
    EXPECT_TRUE(c.UseBackGroundDIB());
    c.DIBCanvas().SetSize(5, 5);
    // The 4 × 4 picture is uniform, so (4, 4) shows its colour whether stretched or tiled.
    c.DIBCanvas().FillBackground(qRgb(0, 0, 0));
    EXPECT_EQ(c.DIBCanvas().Pixel(4, 4), qRgb(10, 20, 30));

    // Between BeginLoading and EndLoading the setting is kept as given. EndLoading then checks it
    // against the picture, which is empty here.
    c.BeginLoading();
    c.SetUseBackGroundDIB(false);
    c.SetBackGroundDIB(QImage());
    c.SetUseBackGroundDIB(true);
    c.EndLoading();
    EXPECT_FALSE(c.UseBackGroundDIB()) << "an empty picture is dropped once loading ends";
}

namespace {

// Opens the read-out for a test: the canvas is sized by hand, no display is needed.
class ReadoutProbe : public TMMDIBGraphicControl {
public:
    ReadoutProbe(int w, int h)
    {
        // Filled with (10, 20, 30), the colour Box treats as untouched.
        DIBCanvas().SetSize(w, h);
        DIBCanvas().Image().fill(QColor(10, 20, 30));
    }
    using TMMDIBGraphicControl::HideReadout;
    using TMMDIBGraphicControl::ShowReadout;
    // The white box's bounding rectangle, found by its pixels.
    QRect Box() const
    {
        // Unites a 1 × 1 rectangle for each pixel that differs from the fill; an empty QRect means
        // nothing was drawn.
        QRect r;
        const QImage& img = DIBCanvas().Image();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) != QColor(10, 20, 30))
                    r = r.united(QRect(x, y, 1, 1));
        return r;
    }
};

} // namespace

TEST(Readout, BoxStaysInsideTheCanvasAndLeavesNoTrace)
{
    struct Case {
        const char* what;
        int canvasW, canvasH, x, y, textWidth;
        QRect expected; // box rectangle; height follows the font, checked apart
    };
    QFont font("Arial");
    font.setPixelSize(11);
    // The box height is the font's line height plus 2, computed here for the expected rectangles.
    const int boxH = QFontMetrics(font).height() + 2;
    // Each box is textWidth + 4 = 64 wide where it fits. Below the point it starts 15 pixels lower
    // (30 → 45). At the right edge it moves in to 300 - 64 = 236. On a 50-wide canvas it is cut to
    // the canvas and starts at 0.
    const Case cases[] = {
        {"below the point", 300, 200, 40, 30, 60, QRect(40, 45, 64, boxH)},
        {"above it near the bottom", 300, 200, 40, 190, 60, QRect(40, 165, 64, boxH)},
        {"moved in at the right", 300, 200, 280, 30, 60, QRect(236, 45, 64, boxH)},
        {"wider than the canvas starts at the left", 50, 200, 10, 30, 60, QRect(0, 45, 50, boxH)},
    };
    for (const Case& c : cases) {
        ReadoutProbe probe(c.canvasW, c.canvasH);
        // A deep copy, so after HideReadout the pixels are compared with those before ShowReadout.
        const QImage before = probe.DIBCanvas().Image().copy();
        probe.ShowReadout(c.x, c.y, c.textWidth, "123.4 Hz", font);
        EXPECT_EQ(probe.Box(), c.expected) << c.what;
        probe.HideReadout();
        EXPECT_EQ(probe.DIBCanvas().Image(), before) << c.what << ": the pixels under the box come back exactly";
    }
}

namespace {

// Counts its paints, remembers the value each one showed and what they covered.
class PaintCounter : public QWidget {
public:
    using QWidget::QWidget;
    // value is what the test last set, shown is the value at the latest paint (-1 before any), and
    // painted unites every region asked to repaint.
    int value = 0;
    int shown = -1;
    int paints = 0;
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* Event) override
    {
        ++paints;
        shown = value;
        painted += Event->region();
    }
};

} // namespace

// A label or meter changed for every block paints once per frame of the pacer, and the last
// change still reaches the screen.
TEST(PacedWindow, PaintsAtTheFrameClockAndShowsTheLastChange)
{
    QWidget window;
    window.resize(200, 100);
    auto* child = new PaintCounter(&window);
    child->setGeometry(10, 10, 50, 20);
    PaceWindowPaints(&window);
    PaceWindowPaints(&window); // a second call changes nothing
    window.show();
    ASSERT_TRUE(PumpUntil([&] { return child->paints > 0; }));
    // Counts are taken after the first paint, so the paints of showing the window are left out.
    const int paints = child->paints;
    const uint64_t frames = PacedFrameCount();
    // 300 updates with events processed after each; the frames that pass meanwhile bound the
    // paints.
    for (int i = 1; i <= 300; ++i) {
        child->value = i;
        child->update();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(PumpUntil([&] { return child->shown == 300; })) << "the last change is painted";
    // The paints since the first show may not exceed the frames elapsed: at most one paint of the
    // child per frame.
    EXPECT_LE(uint64_t(child->paints - paints), PacedFrameCount() - frames) << "at most one paint a frame";
}

// A display that moves many times a frame asks once a frame; every place it asked for is
// painted, and a widget gone before the frame is passed over.
TEST(PacedWindow, AnUpdateAskedForManyTimesBeforeAFrameRepaintsEveryRectangle)
{
    QWidget window;
    window.resize(200, 100);
    auto* child = new PaintCounter(&window);
    child->setGeometry(0, 0, 200, 100);
    auto* doomed = new PaintCounter(&window);
    doomed->setGeometry(190, 90, 10, 10);
    PaceWindowPaints(&window);
    window.show();
    ASSERT_TRUE(PumpUntil([&] { return !child->painted.isEmpty(); }));
    // Cleared after the first paint, so only regions from UpdateAtNextFrame count.
    child->painted = QRegion();
    const uint64_t frames = PacedFrameCount();
    // Nine small rectangles, at x 0 to 160, all asked for before the next frame.
    for (int x = 0; x < 180; x += 20)
        UpdateAtNextFrame(child, QRect(x, x / 4, 3, 5));
    UpdateAtNextFrame(doomed, QRect(0, 0, 5, 5));
    // doomed is deleted while its request is still pending, so the frame has to pass it over.
    delete doomed;
    // Two frames are waited for, so a full frame has run after the requests.
    ASSERT_TRUE(PumpUntil([&] { return PacedFrameCount() > frames + 1; }));
    for (int x = 0; x < 180; x += 20)
        EXPECT_TRUE(child->painted.contains(QRect(x, x / 4, 3, 5))) << x;
}

namespace {

// A 40 × 30 canvas whose every pixel differs, drawn at (3, 4).
TMMDIBCanvas PatternCanvas()
{
    // Pixel (x, y) gets red x × 5 (at most 195), green y × 7 (at most 203) and blue 99, so every
    // pixel differs. FillRect's exclusive end makes each call fill one pixel.
    TMMDIBCanvas dib;
    dib.SetSize(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            dib.SetColor(qRgb(x * 5, y * 7, 99));
            dib.FillRect(x, y, x + 1, y + 1);
        }
    return dib;
}

// Rectangles inside the canvas, across its edge and wholly beside it, in painter coordinates.
QRegion PatternRegion()
{
    QRegion r;
    // The canvas covers x 3..42 and y 4..33 in painter coordinates. The first rectangle lies
    // inside, the second crosses the right edge, the third crosses the left and bottom edges, and
    // the last lies wholly to the right.
    r += QRect(5, 6, 3, 20);
    r += QRect(20, 10, 30, 4);
    r += QRect(0, 30, 12, 10);
    r += QRect(60, 0, 5, 5);
    return r;
}

// What the target must show: the canvas inside the region, the sentinel everywhere else.
std::string RegionMismatch(const QImage& target, const TMMDIBCanvas& dib, QPoint offset, QRgb sentinel)
{
    const QRegion region = PatternRegion();
    const QRect canvas(3, 4, dib.Width(), dib.Height());
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            // offset turns a target pixel into painter coordinates; the canvas pixel is then read
            // 3 and 4 back from its drawing origin.
            const QPoint at = QPoint(x, y) - offset;
            const QRgb want = region.contains(at) && canvas.contains(at) ? dib.Pixel(at.x() - 3, at.y() - 4) : sentinel;
            // Only the first mismatch is reported, which is enough to name the pixel in the
            // failure message.
            if (target.pixel(x, y) != want)
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    return {};
}

class RegionWidget : public QWidget {
public:
    // 70 × 50 covers all of PatternRegion, whose farthest pixels reach x 64 and y 39.
    RegionWidget() { resize(70, 50); }
    TMMDIBCanvas dib = PatternCanvas();

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        // Draws only the region the paint event asks for.
        dib.DrawTo(p, 3, 4, e->region());
    }
};

} // namespace

// The region copy writes straight into plain true-colour images and draws through the painter
// otherwise: the pixels are the same either way, and nothing outside the region is touched.
TEST(DIBCanvas, RegionDrawingCopiesExactlyTheRegion)
{
    const TMMDIBCanvas dib = PatternCanvas();
    const QRgb sentinel = qRgb(1, 2, 3);
    struct Case {
        const char* name;
        QImage::Format format;
        bool clipped;
    };
    // Two 32-bit formats, one 24-bit format and a painter with its own clip. After translate(5, 7)
    // the clip rectangle covers the whole 80 × 60 target, so it removes nothing yet leaves the
    // painter clipped.
    const Case cases[] = {{"true colour", QImage::Format_RGB32, false},
                          {"premultiplied", QImage::Format_ARGB32_Premultiplied, false},
                          {"24-bit, through the painter", QImage::Format_RGB888, false},
                          {"a clip of the painter's own", QImage::Format_RGB32, true}};
    for (const Case& c : cases) {
        QImage target(80, 60, c.format);
        target.fill(sentinel);
        {
            QPainter p(&target);
            // The translation stands for a widget's offset in its window; RegionMismatch undoes it
            // with the same (5, 7).
            p.translate(5, 7);
            if (c.clipped)
                p.setClipRect(QRect(-5, -7, 80, 60));
            dib.DrawTo(p, 3, 4, PatternRegion());
        }
        // Converted to RGB32 first, so every format is compared through the same pixel values.
        EXPECT_EQ(RegionMismatch(target.convertToFormat(QImage::Format_RGB32), dib, QPoint(5, 7), sentinel), "") << c.name;
    }

    // In a paint event, at an offset in the target, as a window's repaint draws a widget.
    RegionWidget w;
    QImage target(80, 60, QImage::Format_RGB32);
    target.fill(sentinel);
    // Empty render flags draw no background, so outside the region the target keeps the sentinel.
    // The offset (5, 7) matches the painter cases.
    w.render(&target, QPoint(5, 7), PatternRegion(), QWidget::RenderFlags());
    EXPECT_EQ(RegionMismatch(target, w.dib, QPoint(5, 7), sentinel), "") << "render";
}
