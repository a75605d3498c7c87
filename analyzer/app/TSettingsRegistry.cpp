/*
 * Collects what the panels and windows persist and hands it back in save order. Indexed controls
 * become project values whose section, key and order all come from the component table, so a
 * control's place in the file never depends on the order of registration.
 */
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/app/ComponentIndex.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/controls/TMMSpinButton.h"

#include <QCheckBox>

#include <algorithm>
#include <stdexcept>

void TSettingsRegistry::AddComponent(const QString& Name, int Default, std::function<int()> Get, std::function<void(int)> Set)
{
    const QString key = ComponentKey(Name);
    // A control that is not in the table stops registration with an exception instead of being
    // saved without a key.
    if (key.isEmpty())
        throw std::logic_error("control without a component index: " + Name.toStdString());
    // Every prefix has seven letters, so "LedSpin69" splits into "LedSpin" and 69; that index is
    // also the sequence number in both the save and the load order.
    const QString prefix = key.left(7);
    const int index = key.mid(7).toInt();
    TProjectValue v;
    v.Save = {ssComponents, index};
    v.Load = {lsComponents, index};
    v.Section = ComponentSection(prefix);
    v.Key = key;
    v.Default = Default;
    v.Get = std::move(Get);
    v.Set = std::move(Set);
    m_project.push_back(std::move(v));
}

void TSettingsRegistry::AddIndexed(TMMLEDSpin* Spin)
{
    // Spinners and spin buttons read -1 when the file lacks their key.
    AddComponent(Spin->objectName(), -1, [Spin] { return Spin->Value(); }, [Spin](int x) { Spin->SetValue(x); });
}

void TSettingsRegistry::AddIndexed(TMMSpinButton* Button)
{
    AddComponent(Button->objectName(), -1, [Button] { return Button->Value(); }, [Button](int x) { Button->SetValue(x); });
}

void TSettingsRegistry::AddIndexed(QCheckBox* Box)
{
    // Check boxes are stored as 1 or 0 and default to checked.
    AddComponent(Box->objectName(), 1, [Box] { return Box->isChecked() ? 1 : 0; }, [Box](int x) { Box->setChecked(x != 0); });
}

std::vector<const TProjectValue*> TSettingsRegistry::ProjectValuesBySave() const
{
    std::vector<const TProjectValue*> out;
    for (const auto& v : m_project)
        out.push_back(&v);
    // stable_sort keeps declarations with equal save orders in registration order.
    std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->Save < b->Save; });
    return out;
}

std::vector<const TRegistryValue*> TSettingsRegistry::RegistryValuesBySave() const
{
    std::vector<const TRegistryValue*> out;
    for (const auto& v : m_registry)
        if (v.Saved)
            out.push_back(&v);
    std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->Save < b->Save; });
    return out;
}
