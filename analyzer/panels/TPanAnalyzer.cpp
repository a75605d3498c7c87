#include "analyzer/panels/TPanAnalyzer.h"

TPanAnalyzer::TPanAnalyzer(TAnalyzerContext& Context, QWidget* LowerArea) : TFeaturePanel(Context, LowerArea, "pan_analyzer")
{
    PanAna1 = MakeSubPanel(Context, this, "PanAna1", 4, 22, 250, 180);
    PAnAna2 = MakeSubPanel(Context, this, "PAnAna2", 258, 22, 250, 180);
    PanAna3 = MakeSubPanel(Context, this, "PanAna3", 512, 22, 200, 180);
    pan_zoom = MakeSubPanel(Context, this, "pan_zoom", 716, 22, 130, 180);
    pan_octave = MakeSubPanel(Context, this, "pan_octave", 850, 22, 136, 180);
}
