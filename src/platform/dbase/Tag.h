// An index tag of a table's production index (.MDX).
#pragma once

#include <string>

namespace km::dbase {

// A tag: its name (at most 10 characters), a key expression (one field, or
// character fields joined with '+', as "USER3+CandName"), ascending order.
// A unique (or primary) tag refuses a second row with the same key.
struct TagDef {
    std::string name;
    std::string expression;
    bool unique = false;
    bool primary = false;

    bool refusesDuplicates() const noexcept { return unique || primary; }
    bool operator==(const TagDef&) const = default;
};

} // namespace km::dbase
