// The stored form of grade scheme rows.
#include "model/exam/GradeScheme.h"

namespace km {

std::pair<std::string, std::string> SplitGradeLine(std::string_view line)
{
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos)
        return {std::string(), std::string(line)};
    return {std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))};
}

} // namespace km
