#pragma once
// Project files key the main window's spinners, spin buttons and check boxes by their position
// in the window's component list ("LedSpin69"). That position is fixed here, once, so that the
// keys of stored projects never depend on the order in which our widgets happen to be built.
#include <QString>

struct TComponentKey {
    const char* Control; // the control's name, e.g. "MMLEDSpin17"
    const char* Prefix;  // "LedSpin", "SpinBnt" or "Checked"
    int Index;
};

// The key of a control ("LedSpin69"), or empty when the control is not in the table.
QString ComponentKey(const QString& Control);
// The project-file section of a key prefix: "TmmLedSpin", "TMMSpinButton" or "TCheckBox".
QString ComponentSection(const QString& Prefix);
// The whole table in index order.
const TComponentKey* ComponentKeys(int& Count);
