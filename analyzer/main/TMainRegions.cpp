/*
 * Builds the main window's widget tree once and hands back the pointers. BuildMainRegions makes a
 * TAlignPanel the central widget, docks the top strip, button bar, lower area, side strips and
 * level column to its edges, and lets the spectrum fill what is left. The level column's meters
 * and the correlation meter's two sample stores are written into the caller's TAnalyzerDisplays
 * rather than into TMainRegions. Every widget is created with the window, the root or one of its
 * panels as parent, so Qt deletes them with the window. The lower area starts hidden; a button
 * switch in TPanelTable shows it.
 */
#include "analyzer/main/TMainRegions.h"

#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/controls/TAlignPanel.h"
#include "analyzer/scan/TScanDisplay.h"
#include "analysis/MMLevel.h"
#include "analysis/MMLevelScale.h"
#include "analysis/MMOscope.h"
#include "analysis/MMSpectrum.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

namespace {

// Default background of every panel that is not given its own colour.
const QColor Silver(0xC0, 0xC0, 0xC0);

QWidget* MakePanel(QWidget* parent, const char* name, int w, int h, const QColor& color = Silver)
{
    // The size is only a starting size; panels docked to the root are resized by its alignment.
    auto* p = new QWidget(parent);
    p->setObjectName(name);
    p->resize(w, h);
    // Without auto-fill a plain QWidget does not paint its palette's Window colour, so the colour
    // set below would not show.
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, color);
    p->setPalette(pal);
    return p;
}

QLabel* BuildStatusLine(QMainWindow& Window)
{
    // Parented to the window first, then reparented into the status bar by addWidget; stretch
    // factor 1 lets the label take the bar's whole width.
    auto* status = new QLabel(&Window);
    status->setObjectName("DeviceStatus");
    Window.statusBar()->setObjectName("StatusLine");
    Window.statusBar()->setSizeGripEnabled(false);
    Window.statusBar()->addWidget(status, 1);
    return status;
}

void BuildLevelColumn(QWidget* pan_Level, QWidget* pan_top, TAnalyzerDisplays& d)
{
    // All meters share top 11 and height 400; only left edge, width and channel differ.
    auto level = [pan_Level](const char* name, int left, int width) {
        auto* l = new TMMLevel(pan_Level);
        l->setObjectName(name);
        l->SetKind(lkVertical);
        l->SetBitLength(b16Bit);
        l->SetMode(mStereo);
        l->setGeometry(left, 11, width, 400);
        return l;
    };
    // Left to right inside the 115-pixel column: MMLevel1 4..26, MMLevel5 28..36, scale 38..76,
    // MMLevel6 78..86, MMLevel2 88..110, leaving 5 pixels on the right.
    d.MMLevel1 = level("MMLevel1", 4, 22);
    d.MMLevel1->SetChannel(chLeft);
    d.MMLevel5 = level("MMLevel5", 28, 8);
    d.MMLevel5->SetChannel(chLeft);
    d.MMLevelScale1 = new TMMLevelScale(pan_Level);
    d.MMLevelScale1->setObjectName("MMLevelScale1");
    d.MMLevelScale1->SetKind(lkVertical);
    d.MMLevelScale1->setGeometry(38, 10, 38, 400);
    d.MMLevel6 = level("MMLevel6", 78, 8);
    d.MMLevel6->SetChannel(chRight);
    d.MMLevel2 = level("MMLevel2", 88, 22);
    d.MMLevel2->SetChannel(chRight);

    // Sample stores for the correlation meter, placed above the visible area.
    d.os_l = new TMMOscope(pan_top);
    d.os_l->setObjectName("os_l");
    // With y = -199 and height 200 the store covers rows -199..0, so only row 0 lies inside
    // pan_top.
    d.os_l->setGeometry(0, -199, 200, 200);
    d.os_l->SetChannel(chLeft);
    d.os_r = new TMMOscope(pan_top);
    d.os_r->setObjectName("os_r");
    d.os_r->setGeometry(210, -199, 200, 200);
    d.os_r->SetChannel(chRight);
}

} // namespace

TMainRegions BuildMainRegions(QMainWindow& Window, TAnalyzerDisplays& Displays)
{
    TMainRegions r;
    r.Root = new TAlignPanel(&Window);
    r.Root->setObjectName("RootPanel");
    Window.setCentralWidget(r.Root);

    // Image4 (600×50 at 212,3) sits inside the 57-pixel top strip with 4 pixels to spare below it.
    r.pan_top = MakePanel(r.Root, "pan_top", 1024, 57);
    r.Root->SetAlign(r.pan_top, alTop);
    r.Image4 = MakePanel(r.pan_top, "Image4", 600, 50, Qt::black);
    r.Image4->move(212, 3);
    r.pan_overOL = MakePanel(r.pan_top, "pan_overOL", 115, 57);

    r.pan_menu2 = MakePanel(r.Root, "pan_menu2", 1024, 45);
    r.Root->SetAlign(r.pan_menu2, alBottom);
    r.pan_main = MakePanel(r.Root, "pan_main", 1024, 213);
    r.Root->SetAlign(r.pan_main, alBottom);
    // Hidden until a switch whose show list names pan_main.
    r.pan_main->hide();

    // The same local is reused for both side strips; the root keeps both through their alignment.
    auto* side = MakePanel(r.Root, "StatusBar51", 12, 100);
    r.Root->SetAlign(side, alLeft);
    side = MakePanel(r.Root, "StatusBar52", 16, 100);
    r.Root->SetAlign(side, alRight);
    r.pan_Level = MakePanel(r.Root, "pan_Level", 115, 100, QColor(0x30, 0x30, 0x30));
    r.Root->SetAlign(r.pan_Level, alRight);

    auto* s = new TMMSpectrum(r.Root);
    Displays.MMSpectrum1 = s;
    s->setObjectName("MMSpectrum1");
    TScanDisplay::DesignSettings(*s);
    r.Root->SetAlign(s, alClient);

    // 4 + 8 × 104 + 47 = 883 pixels wide, placed 4 pixels down inside the 45-pixel bar.
    r.pan_buttons = MakePanel(r.pan_menu2, "pan_buttons", 4 + 8 * 104 + 47, 37);
    r.pan_buttons->move(0, 4);

    // Must run after pan_Level and pan_top exist, since the meters and sample stores are parented
    // to them.
    BuildLevelColumn(r.pan_Level, r.pan_top, Displays);
    // Last step: the label goes into the window's status bar, which QMainWindow creates on first
    // access.
    r.DeviceStatus = BuildStatusLine(Window);
    return r;
}
