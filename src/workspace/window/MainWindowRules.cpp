#include "workspace/window/MainWindowRules.h"

#include <algorithm>

namespace km {

std::string RecordCountText(std::optional<std::int64_t> recordCount)
{
    if (!recordCount)
        return {};
    return std::to_string(*recordCount) + (*recordCount == 1 ? " Record" : " Records");
}

std::string MergeCaption(bool anyResponseWindow)
{
    return anyResponseWindow ? "Merge" : "Merge Files";
}

std::optional<std::string> CheckResponseFileName(std::string_view name)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!name.empty() && isBlank(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && isBlank(name.back()))
        name.remove_suffix(1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    const bool forbidden = std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == ':';
    });
    if (forbidden)
        return std::nullopt;
    return std::string(name);
}

} // namespace km
