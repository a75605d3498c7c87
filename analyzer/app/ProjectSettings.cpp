/*
 * Runs a settings registry's declarations against a project file and the registry key. Saving
 * writes the integer values in save order and then the texts, commits the file, and only after
 * that writes the registry values. Loading gathers values, texts, registry values and load actions
 * into one list. It runs them after a stable sort by load order, so entries with equal orders run
 * in the order they are gathered here.
 */
#include "analyzer/app/ProjectSettings.h"
#include "analyzer/app/IniFile.h"
#include "analyzer/app/Registry.h"
#include "analyzer/app/TSettingsRegistry.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

void WriteRegistry(const TRegistryValue& v)
{
    const QVariant value = v.Get();
    // The stored kind follows the type the getter returns; anything that is neither bool nor
    // string is written as an integer.
    switch (value.typeId()) {
    case QMetaType::Bool:
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, v.Name, value.toBool());
        break;
    case QMetaType::QString:
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, v.Name, value.toString());
        break;
    default:
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, v.Name, value.toInt());
        break;
    }
}

QVariant ReadRegistry(const TRegistryValue& v)
{
    // The current value is the default, so a missing or unreadable entry sets the control to the
    // value it already has.
    const QVariant current = v.Get();
    switch (current.typeId()) {
    case QMetaType::Bool:
        return RegReadValue(HKEY_CURRENT_USER, SonalyxKey, v.Name, current.toBool());
    case QMetaType::QString:
        return RegReadValue(HKEY_CURRENT_USER, SonalyxKey, v.Name, current.toString());
    default:
        return RegReadValue(HKEY_CURRENT_USER, SonalyxKey, v.Name, current.toInt());
    }
}

} // namespace

bool SaveProject(const TSettingsRegistry& Settings, const QString& FileName, QString& Error)
{
    // Opening the existing file first keeps sections and keys that nothing declares when the file
    // is rewritten.
    TIniFile ini(FileName);
    for (const TProjectValue* v : Settings.ProjectValuesBySave())
        ini.WriteInteger(v->Section, v->Key, v->Get());
    for (const TProjectText& t : Settings.ProjectTexts())
        ini.WriteString(t.Section, t.Key, t.Get());
    if (!ini.UpdateFile()) {
        Error = ini.ErrorText();
        return false;
    }
    // Registry values are written only after the file has committed, so a failed save changes
    // neither the file nor the registry.
    for (const TRegistryValue* v : Settings.RegistryValuesBySave())
        WriteRegistry(*v);
    return true;
}

void LoadProject(const TSettingsRegistry& Settings, const QString& FileName)
{
    const TIniFile ini(FileName);
    struct Step {
        TSettingOrder order;
        std::function<void()> run;
    };
    std::vector<Step> steps;
    for (const TProjectValue& v : Settings.ProjectValues())
        if (v.Loaded)
            steps.push_back({v.Load, [&ini, &v] { v.Set(ini.ReadInteger(v.Section, v.Key, v.Default)); }});
    for (const TProjectText& t : Settings.ProjectTexts())
        steps.push_back({t.Load, [&ini, &t] { t.Set(ini.ReadString(t.Section, t.Key, t.Default)); }});
    for (const TRegistryValue& v : Settings.RegistryValues())
        if (v.Loaded)
            steps.push_back({v.Load, [&v] { v.Set(ReadRegistry(v)); }});
    for (const TLoadAction& a : Settings.LoadActions())
        steps.push_back({a.Load, a.Run});
    // stable_sort keeps equal orders in gathering order: integer values, then texts, then registry
    // values, then actions.
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.order < b.order; });
    for (const Step& s : steps)
        s.run();
}
