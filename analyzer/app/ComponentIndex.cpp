/*
 * Maps a control's name to a key built from a prefix and an index, so "CheckBox8" becomes
 * "Checked16" and "spLevel" becomes "SpinBnt128". ComponentSection turns such a prefix into a
 * section name, and ComponentKeys hands out the whole table for callers that walk it.
 */
#include "analyzer/app/ComponentIndex.h"

#include <iterator>

namespace {

// Each index appears once. Matching is exact and case-sensitive, so only these spellings resolve.
const TComponentKey Keys[] = {
    {"CheckBox8", "Checked", 16},     {"MMSpinButton7", "SpinBnt", 17}, {"MMLEDSpin17", "LedSpin", 69},
    {"CheckBox9", "Checked", 70},     {"CheckBox10", "Checked", 71},    {"CheckBox11", "Checked", 72},
    {"freq1", "LedSpin", 98},         {"MMLEDSpin5", "LedSpin", 99},    {"MMLEDSpin6", "LedSpin", 100},
    {"MMLEDSpin7", "LedSpin", 101},   {"MMLEDSpin8", "LedSpin", 102},   {"MMLEDSpin9", "LedSpin", 103},
    {"MMLEDSpin10", "LedSpin", 104},  {"MMLEDSpin11", "LedSpin", 105},  {"MMLEDSpin12", "LedSpin", 106},
    {"MMLEDSpin13", "LedSpin", 107},  {"MMLEDSpin14", "LedSpin", 108},  {"MMLEDSpin15", "LedSpin", 109},
    {"MMLEDSpin16", "LedSpin", 111},  {"MMSpinButton5", "SpinBnt", 125}, {"SpinFreq1", "LedSpin", 126},
    {"MMSpinButton6", "SpinBnt", 127}, {"spLevel", "SpinBnt", 128},     {"MMLEDSpin3", "LedSpin", 192},
    {"sp_peaks", "LedSpin", 193},     {"CheckBox3", "Checked", 194},    {"CheckBox4", "Checked", 195},
    {"CheckBox1", "Checked", 196},    {"CheckBox2", "Checked", 197},    {"MMLEDSpin19", "LedSpin", 198},
    {"ckbLeavePeak", "Checked", 199}, {"spin_DecayA", "LedSpin", 200},  {"CheckBox5", "Checked", 206},
    {"CheckBox6", "Checked", 207},    {"MMLEDSpin2", "LedSpin", 208},   {"MMSpinButton1", "SpinBnt", 238},
    {"MMSpinButton2", "SpinBnt", 239}, {"MMSpinButton3", "SpinBnt", 240}, {"MMSpinButton4", "SpinBnt", 241},
};

} // namespace

// A linear scan that returns on the first match. An unknown name gives an empty string.
QString ComponentKey(const QString& Control)
{
    for (const TComponentKey& k : Keys)
        if (Control == QLatin1String(k.Control))
            return QString::fromLatin1(k.Prefix) + QString::number(k.Index);
    return QString();
}

// Every prefix other than the two tested here, including "Checked", an empty string and any
// unknown text, falls through to "TCheckBox".
QString ComponentSection(const QString& Prefix)
{
    if (Prefix == "LedSpin")
        return "TmmLedSpin";
    if (Prefix == "SpinBnt")
        return "TMMSpinButton";
    return "TCheckBox";
}

const TComponentKey* ComponentKeys(int& Count)
{
    // Count is set through the reference. The returned pointer refers to the static table, so it
    // stays valid for the program's lifetime.
    Count = static_cast<int>(std::size(Keys));
    return Keys;
}
