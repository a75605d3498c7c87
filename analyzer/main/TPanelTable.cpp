/*
 * Shows and hides the lower area's panels by name for each main-window button. Panels become known
 * through Register; the constructor registers the lower area and the button bar under their region
 * names, and other panels are added by whoever builds them. Switch reads the button's entry in the
 * static table, hides, then shows, and lets the root realign the display. Any name that was never
 * registered is skipped, so a list may name panels that do not exist.
 */
#include "analyzer/main/TPanelTable.h"
#include "analyzer/controls/TAlignPanel.h"

#include <QWidget>

namespace {

// Both lists hold panel names separated by single spaces.
struct Switch {
    const char* button;
    const char* hides;
    const char* shows;
};

// Each button's own list, kept as it is: "Fullscreen" leaves PanData and PanFFreq alone (hidden
// with the lower area anyway) and "Generator" hides its own panel before showing it.
const Switch Switches[] = {
    {"btn_full", "PanAverage PanGenerat PanAna1 PAnAna2 PanAna3 PanPlayer PanCali pan_zoom pan_analyzer pan_octave pan_main",
     "pan_menu2"},
    {"btn_analyzer", "PanCali PanAverage PanGenerat PanData PanPlayer PanFFreq",
     "pan_analyzer pan_zoom pan_octave PanAna1 PAnAna2 PanAna3 pan_main"},
    {"btn_wavPlayer", "PanAverage PanCali PanGenerat PanData PanFFreq PanAna1 PAnAna2 PanAna3 pan_zoom pan_octave pan_analyzer",
     "pan_main PanPlayer"},
    {"btn_rec_Peaks",
     "PanAverage PanCali PanPlayer PanFFreq PanGenerat PanData PanAna1 PAnAna2 PanAna3 pan_analyzer pan_zoom pan_octave",
     "pan_main PanData"},
    {"btn_PeakD", "PanAverage PanCali PanGenerat PanData PanAna1 PAnAna2 PanAna3 PanPlayer pan_analyzer pan_zoom pan_octave",
     "pan_main PanFFreq"},
    {"btn_Generator",
     "PanAverage PanCali PanData PanGenerat PanAna1 pan_zoom pan_octave PAnAna2 PanAna3 pan_analyzer PanPlayer PanFFreq",
     "pan_main PanGenerat"},
    {"btn_Compare", "PanAverage PanData PanGenerat PanAna1 PAnAna2 PanAna3 PanPlayer PanFFreq pan_analyzer pan_zoom pan_octave",
     "pan_main PanCali"},
    {"btn_average",
     "PanCali PanAverage PanData PanGenerat PanAna1 pan_zoom pan_octave PAnAna2 PanAna3 PanPlayer PanFFreq pan_analyzer",
     "pan_main PanAverage"},
};

} // namespace

TPanelTable::TPanelTable(TAlignPanel* Root, QWidget* Display, QWidget* LowerArea, QWidget* ButtonBar)
    : m_root(Root), m_display(Display), m_lowerArea(LowerArea), m_buttonBar(ButtonBar)
{
    Register("pan_main", LowerArea);
    Register("pan_menu2", ButtonBar);
}

void TPanelTable::Register(const QString& Name, QWidget* Panel)
{
    // Registering a name again replaces the earlier panel.
    m_panels.insert(Name, Panel);
}

// A button missing from the table changes nothing. Hiding runs before showing, so a panel in both
// lists, such as PanGenerat for btn_Generator, ends visible.
void TPanelTable::Switch(const QString& Button)
{
    for (const auto& s : Switches) {
        if (Button != QLatin1String(s.button))
            continue;
        // A doubled space would give an empty name, which finds no panel and is skipped.
        for (const QString& name : QString::fromLatin1(s.hides).split(' '))
            if (QWidget* w = Panel(name))
                w->hide();
        // The display is made to fill the client area only for this realign, so it takes whatever
        // room the shown and hidden panels leave.
        m_root->SetAlign(m_display, alClient);
        for (const QString& name : QString::fromLatin1(s.shows).split(' '))
            if (QWidget* w = Panel(name))
                w->show();
        m_root->Realign();
        // Back to no alignment, so later layout passes do not resize the display again until the
        // next switch.
        m_root->SetAlign(m_display, alNone);
        return;
    }
}

// Fixed names in a fixed order; unregistered ones are left out, so the list may be shorter than
// eight.
QList<QWidget*> TPanelTable::CentredPanels() const
{
    QList<QWidget*> out;
    for (const char* name : {"pan_buttons", "pan_analyzer", "PanGenerat", "PanFFreq", "PanData", "PanPlayer", "PanAverage", "PanCali"})
        if (QWidget* w = Panel(QString::fromLatin1(name)))
            out << w;
    return out;
}
