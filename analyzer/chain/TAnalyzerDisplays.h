#pragma once
// The display components of the main window that the chain feeds. The main window and its
// panels create them (they are widgets placed in regions); the chain only links to them.
class TMMLevel;
class TMMLevelScale;
class TMMOscope;
class TMMSpectrum;

struct TAnalyzerDisplays {
    TMMSpectrum* MMSpectrum1 = nullptr;
    TMMLevel* MMLevel1 = nullptr; // level column, left and right
    TMMLevel* MMLevel2 = nullptr;
    TMMLevel* MMLevel3 = nullptr; // the player panel's meters
    TMMLevel* MMLevel4 = nullptr;
    TMMLevel* MMLevel5 = nullptr; // thin RMS bars, left and right
    TMMLevel* MMLevel6 = nullptr;
    TMMLevelScale* MMLevelScale1 = nullptr;
    TMMLevelScale* MMLevelScale2 = nullptr; // the player panel's scale
    TMMOscope* os_l = nullptr; // hidden sample stores of the correlation meter
    TMMOscope* os_r = nullptr;
    TMMOscope* MMOscope1 = nullptr; // the generator panel's scope
};
