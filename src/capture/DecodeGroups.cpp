// Walking a decode's repeated groups.
#include "capture/DecodeGroups.h"

namespace km {

// Keeps a stack of open groups and tells the caller which line to go on after. Opening pushes a
// group in its first pass; closing counts a pass and either sends the walk back or pops the group.
// Slot 0 of the array stays unused, so m_level is also the index of the innermost group.
void DecodeGroupWalk::open(std::size_t index)
{
    if (m_level >= kMaxGroupDepth)
        throw DecodeError("Groups nest deeper than " + std::to_string(kMaxGroupDepth) + " levels");
    ++m_level;
    m_groups[static_cast<std::size_t>(m_level)] = Group{index, 0, 1, 0, 0, 0};
}

std::size_t DecodeGroupWalk::close(const std::string& line, std::size_t index)
{
    if (m_level == 0)
        throw DecodeError("An end of group (E) has no start of group (G)");
    Group& group = m_groups[static_cast<std::size_t>(m_level)];
    // Zero means this E is met for the first time since its G. A count of 3 then runs down 2, 1, 0
    // and gives three passes in all.
    if (group.remaining == 0) {
        // A count of 0 would wrap round into 255 repetitions or more.
        group.remaining = static_cast<int>(DecodeNumber(line, 2, 5, 1, 255, "repeat count"));
        group.rowIncrement = static_cast<int>(DecodeNumber(line, 7, 9, -255, 255, "row increment"));
        group.trackIncrement = static_cast<int>(DecodeNumber(line, 10, 12, -255, 255, "track increment"));
        group.dataIncrement = static_cast<int>(DecodeNumber(line, 13, 14, -99, 99, "data increment", true));
    }
    --group.remaining;
    ++group.repeated;
    if (group.remaining == 0) {
        --m_level;
        return index;
    }
    return group.from; // the walk's next step is the line after "G"
}

long DecodeGroupWalk::rowOffset() const
{
    long offset = 0;
    for (int g = 1; g <= m_level; ++g) {
        const Group& group = m_groups[static_cast<std::size_t>(g)];
        // The first pass adds nothing: with an increment of 2, passes 1, 2 and 3 add 0, 2 and 4.
        // Nested groups add up.
        offset += long(group.repeated - 1) * group.rowIncrement;
    }
    return offset;
}

long DecodeGroupWalk::trackOffset() const
{
    long offset = 0;
    for (int g = 1; g <= m_level; ++g) {
        const Group& group = m_groups[static_cast<std::size_t>(g)];
        offset += long(group.repeated - 1) * group.trackIncrement;
    }
    return offset;
}

} // namespace km
