#pragma once
// Builds every feature panel and window of the analyzer into the context. The one place that
// names them all, in the order their links need; each feature joins the menu, panel, trigger
// and settings tables by itself.
#include "analyzer/main/FeatureLinks.h"

struct TAnalyzerContext;
class QWidget;

TFeatureLinks BuildFeatures(TAnalyzerContext& Context, QWidget* LowerArea);
