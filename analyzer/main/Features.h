#pragma once
// Builds every feature panel and window of the analyzer into the context. The one place that
// names them all; each feature joins the menu, panel, trigger and settings tables by itself.
struct TAnalyzerContext;
class QWidget;

void BuildFeatures(TAnalyzerContext& Context, QWidget* LowerArea);
