/*
 * Converts device ids to and from text, spelling the two special ids by name.
 */
#include "framework/MMTypes.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

bool EqualsNoCase(const std::string& a, const char* b)
{
    const std::string_view bv(b);
    return a.size() == bv.size() && std::equal(a.begin(), a.end(), bv.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string DeviceIdToString(TMMDeviceId Id)
{
    if (Id == MapperId)
        return "MapperId";
    if (Id == InvalidId)
        return "InvalidId";
    return std::to_string(Id);
}

std::optional<TMMDeviceId> StringToDeviceId(const std::string& Text)
{
    std::string t = Text;
    // An all-blank string becomes empty: the first erase removes everything, and the second then
    // erases from position 0, which changes nothing.
    t.erase(0, t.find_first_not_of(" \t"));
    t.erase(t.find_last_not_of(" \t") + 1);
    if (EqualsNoCase(t, "MapperId"))
        return MapperId;
    if (EqualsNoCase(t, "InvalidId"))
        return InvalidId;
    TMMDeviceId v = 0;
    const auto* end = t.data() + t.size();
    // from_chars takes a leading minus but not a plus, so "-1" gives -1, while "+1", "12x" or an
    // out-of-range number give nothing.
    auto [ptr, ec] = std::from_chars(t.data(), end, v);
    if (ec != std::errc() || ptr != end || t.empty())
        return std::nullopt;
    return v;
}
