#pragma once
// The main window's regions (top strip, level column, spectrum, lower area, button bar, status
// line) and the displays placed in them, laid out as at design time. Knows no feature.
class QLabel;
class QMainWindow;
class QWidget;
class TAlignPanel;
struct TAnalyzerDisplays;

struct TMainRegions {
    TAlignPanel* Root = nullptr;
    QWidget* pan_top = nullptr;
    QWidget* pan_Level = nullptr;
    QWidget* pan_main = nullptr;
    QWidget* pan_menu2 = nullptr;
    QWidget* pan_buttons = nullptr;
    QWidget* Image4 = nullptr;
    QWidget* pan_overOL = nullptr;
    QLabel* DeviceStatus = nullptr; // which devices run, in the status line
};

// Builds the regions into Window and the spectrum, the level column and the correlation meter's
// sample stores into Displays.
TMainRegions BuildMainRegions(QMainWindow& Window, TAnalyzerDisplays& Displays);
