#pragma once
// A panel of the lower area: silver, centred by the main window, registered under its name in
// the panel table so that the buttons can show and hide it.
#include <QWidget>

struct TAnalyzerContext;

class TFeaturePanel : public QWidget {
public:
    TFeaturePanel(TAnalyzerContext& Context, QWidget* LowerArea, const char* Name, int Width = 990, int Height = 205);

protected:
    TAnalyzerContext& m_ctx;
};

// A child panel of a feature panel (the analyzer set-up's five groups), also registered by name.
QWidget* MakeSubPanel(TAnalyzerContext& Context, QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height);
