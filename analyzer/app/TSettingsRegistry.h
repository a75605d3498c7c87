#pragma once
// What the panels and windows persist. Each declares its project-file values, registry values and
// load steps here; SaveSettings and LoadSettings run over the declarations in their fixed orders,
// so the main window never needs to know the controls.
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class QCheckBox;
class TMMColorButton;
class TMMLEDSpin;
class TMMSpinButton;

// Steps of saving and loading a project, in the order they run. A declaration carries the step it
// belongs to and a sequence number inside the step.
enum TSaveStep {
    ssComponents = 2,   // the main window's indexed spinners, spin buttons and check boxes
    ssOutfit = 3,       // "Color1".."Color10", "Bar1".."Bar12"
    ssLinesBars = 4,    // registry "Lines/Bars"
    ssLevel = 5,        // level settings sections
    ssRegistry = 6,     // the registry values in their listed order
};
enum TLoadStep {
    lsComponents = 2,
    lsOutfit = 3,
    lsLinesBars = 4,
    lsLevel = 5,
    lsCorrelation = 6,
    lsDevices = 7,
    lsPeakDelay = 8,
    lsFreezeSlots = 9,
    lsAnalyzerSpinners = 10,
    lsCompareColors = 11,
    lsDisplayModes = 12,
    lsZoomRanges = 13,
    lsSkin = 14,
    lsMenuMarks = 15,
};

// The place of each registry value in the saving order (inside ssRegistry).
enum TRegistrySeq {
    rsAverageC = 1, rsCBarO, rsCBarM, rsCBarP, rsCLine,
    rsDeviceIdIn, rsCBModeIn, rsDeviceIdOut, rsCBModeOut, rsRecIdIn,
    rsBinData0, rsBinData1, rsBinData2, rsBinData3,
    rsCbF1, rsCbF2, rsCbF3, rsCbF4, rsCbF5, rsCbF6,
    rsRgOvtave, rsRgFilter, rsRgFilter1,
    rsNeStart1, rsNeStop1, rsNeStart2, rsNeStop2, rsNeStart3, rsNeStop3, rsNeStart4, rsNeStop4,
    rsBallistic, rsSkin, rsShowRms, rsShowNote, rsDela,
};

struct TSettingOrder {
    int Step;
    int Seq;
    bool operator<(const TSettingOrder& o) const { return Step != o.Step ? Step < o.Step : Seq < o.Seq; }
};

// One value of the project file (an integer; Booleans as 0 and 1).
struct TProjectValue {
    TSettingOrder Save, Load;
    QString Section, Key;
    int Default;
    std::function<int()> Get;
    std::function<void(int)> Set; // clamps into the control's range and runs its handler on change
    bool Loaded = true;           // false: written only (the "Ballistic" section)
};

// A text value of the project file, for what an integer cannot hold (names, stored curves).
struct TProjectText {
    TSettingOrder Save, Load;
    QString Section, Key;
    QString Default;
    std::function<QString()> Get;
    std::function<void(const QString&)> Set;
};

// One registry value under "Veltrano\Sonalyx Lab". The kind follows Default (int, bool, QString).
struct TRegistryValue {
    TSettingOrder Save, Load;
    QString Name;
    std::function<QVariant()> Get;     // also the default when reading
    std::function<void(const QVariant&)> Set;
    bool Saved = true;
    bool Loaded = true;
};

// A step of loading that is an action rather than a value (closing the devices, applying spinners).
struct TLoadAction {
    TSettingOrder Load;
    std::function<void()> Run;
};

class TSettingsRegistry {
public:
    // The main window's indexed controls; the key comes from the component table.
    void AddIndexed(TMMLEDSpin* Spin);
    void AddIndexed(TMMSpinButton* Button);
    void AddIndexed(QCheckBox* Box);

    void AddProjectValue(TProjectValue Value) { m_project.push_back(std::move(Value)); }
    void AddProjectText(TProjectText Value) { m_texts.push_back(std::move(Value)); }
    void AddRegistryValue(TRegistryValue Value) { m_registry.push_back(std::move(Value)); }
    void AddLoadAction(TLoadAction Action) { m_actions.push_back(std::move(Action)); }

    // Declarations in save or load order.
    std::vector<const TProjectValue*> ProjectValuesBySave() const;
    std::vector<const TRegistryValue*> RegistryValuesBySave() const;
    const std::vector<TProjectValue>& ProjectValues() const { return m_project; }
    const std::vector<TRegistryValue>& RegistryValues() const { return m_registry; }
    const std::vector<TProjectText>& ProjectTexts() const { return m_texts; }
    const std::vector<TLoadAction>& LoadActions() const { return m_actions; }

private:
    void AddComponent(const QString& Name, int Default, std::function<int()> Get, std::function<void(int)> Set);

    std::vector<TProjectValue> m_project;
    std::vector<TRegistryValue> m_registry;
    std::vector<TProjectText> m_texts;
    std::vector<TLoadAction> m_actions;
};
