// Small shared routines of the settings module: switches, opened files,
// record ids, file names, numbers and the correct-answers sheet number.
#include "model/settings/KMGlob.h"

#include "foundation/services/Clock.h"
#include "foundation/text/Numbers.h"
#include "platform/Error.h"
#include "platform/CaseBlind.h"

#include <algorithm>
#include <set>

namespace km {

namespace {

bool isLetter(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "-x..." or "/x..." (x a letter), but not an absolute path such as "/home/a.res".
bool isSwitch(const std::string& arg)
{
    // The length test comes first so that arg[1] exists; "-" and "-5" are both refused.
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/') || !isLetter(arg[1]))
        return false;
    // The search for a further "/" applies only to the slash form, so "-d/x" is still a switch.
    return arg[0] == '-' || arg.find('/', 1) == std::string::npos;
}

void removeCaseBlind(std::vector<std::string>& list, const std::string& name)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::string& s) { return sameNameCaseBlind(s, name); }),
               list.end());
}

constexpr std::int32_t kIdRange = 10000000;

} // namespace

TSystemRec::TSystemRec()
{
    FormSettings.Section = "Form";
    HeaderFont.Size = 12;
    BodyFont.Size = 11;
}

std::vector<std::string> SplitSwitches(const std::vector<std::string>& args)
{
    std::vector<std::string> lines;
    lines.push_back(args.empty() ? std::string() : args.front());
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!isSwitch(args[i]))
            continue;
        std::string line = args[i].substr(1);
        // Stepping i here keeps the file name from being looked at again: prog, /d, a.res, -x
        // gives the lines "prog", "d a.res" and "x". A "d" at the very end stays alone.
        if (line == "d" && i + 1 < args.size())
            line += " " + args[++i];
        lines.push_back(std::move(line));
    }
    return lines;
}

bool HasSwitch(const TSystemRec& sys, std::string_view name)
{
    for (std::size_t i = 1; i < sys.Switches.size(); ++i)
        if (sameNameCaseBlind(sys.Switches[i], name))
            return true;
    return false;
}

void AddToOpenedList(TSystemRec& sys, const std::string& fileName)
{
    // Removing first means a file opened again moves to the front instead of being listed twice.
    removeCaseBlind(sys.OpenedList, fileName);
    sys.OpenedList.insert(sys.OpenedList.begin(), fileName);
}

void RemoveFromOpenedList(TSystemRec& sys, const std::string& fileName)
{
    removeCaseBlind(sys.OpenedList, fileName);
}

std::string FileNameUpToDot(std::string_view fileName)
{
    const auto dot = fileName.find('.');
    return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot + 1));
}

std::int32_t NewTimeBasedId(const Clock& clock, const std::function<bool(std::int32_t)>& taken)
{
    // Ids handed out in this run, so two records made within the same
    // hundredth of a second never share one.
    static std::set<std::int32_t> handedOut;
    // Noon gives 0.5 * 10000000 = 5000000. One step of the id is 8.64 ms, and midnight gives 0,
    // which is raised to 1 below.
    auto id = static_cast<std::int32_t>(roundHalfEven(timeOfDayFraction(clock.now()) * kIdRange));
    if (id < 1)
        id = 1;
    // At most kIdRange tries, so each id is tested once before the call gives up and throws.
    for (std::int32_t tries = 0; tries < kIdRange; ++tries) {
        if (!handedOut.count(id) && !(taken && taken(id))) {
            handedOut.insert(id);
            return id;
        }
        id = id >= kIdRange ? 1 : id + 1;
    }
    throw Error("No record id is free");
}

bool TryParseFloat(std::string_view text, double& value)
{
    const auto parsed = parseStoredFloat(text);
    if (!parsed)
        return false;
    // Set only on success; after a failed conversion the caller's value is unchanged.
    value = *parsed;
    return true;
}

bool IsCorrectAnswersSheetNumber(std::string_view candidateNo)
{
    // "0000" and "0-0" pass; an empty text fails here for want of a zero, and "010" fails below
    // because of the 1.
    if (candidateNo.find('0') == std::string_view::npos)
        return false;
    return std::none_of(candidateNo.begin(), candidateNo.end(),
                        [](char c) { return (c >= '1' && c <= '9') || isLetter(c) || c == '<' || c == '>'; });
}

} // namespace km
