// The repeated groups of a decode's lines: "G" opens a group, "E" with a
// count and a row and track increment closes it, and the lines between are
// read again until the count is used up. Every reader of the lines walks the
// groups here, so a field lands at the same row and track for the sheet
// object and for a reader the decode is downloaded into.
#pragma once

#include "capture/Decode.h"

#include <array>
#include <cstddef>
#include <string>

namespace km {

class DecodeGroupWalk {
public:
    struct Group {
        std::size_t from = 0; // the line of its "G"
        int remaining = 0;    // passes still to go; 0 until its "E" is read
        int repeated = 1;     // the pass being read, from 1
        int rowIncrement = 0;
        int trackIncrement = 0;
        int dataIncrement = 0;
    };

    // "G" at line `index`. Raises DecodeError past the deepest nesting.
    void open(std::size_t index);
    // "E" (the line) at line `index`: the index of the line the walk goes on
    // after, which is the group's "G" while passes remain. Raises DecodeError
    // on an end without a start or counts that cannot be read.
    std::size_t close(const std::string& line, std::size_t index);

    // What every open group adds to a field's row and track in this pass.
    long rowOffset() const;
    long trackOffset() const;
    int level() const noexcept { return m_level; }
    // The innermost open group; only while level() > 0.
    const Group& innermost() const { return m_groups.at(static_cast<std::size_t>(m_level)); }

private:
    int m_level = 0;
    std::array<Group, kMaxGroupDepth + 1> m_groups{};
};

} // namespace km
