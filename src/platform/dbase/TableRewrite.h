// Column changes by rewriting a table; the sink hook lets tests fail the write.
#pragma once

#include "platform/ByteSink.h"
#include "platform/dbase/Field.h"
#include "platform/dbase/TablePairSwitch.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace km::dbase {

struct Alteration {
    std::vector<FieldDef> add;        // appended after the existing fields
    std::vector<std::string> drop;    // names, matched case-blind
};

// Given the sink of the temporary table file, gives the sink to write through
// (tests return one that fails after some bytes).
using SinkFilter = std::function<ByteSink&(ByteSink& file)>;

// Writes the table with the changed columns to a temporary file beside it and
// renames it over the table: a failure at any point leaves the old table
// byte-identical. The result is a dBase 7 table; the memo file is kept (a
// new memo column on a table without one gets an empty memo file).
void alterTable(const std::filesystem::path& table, const Alteration& change, const SinkFilter& filter = {});

class Table;

// Table::pack, with `step` called at each step of the switch of a table and
// its memo file (tests stop the process there to act out a crash).
void packTable(Table& table, const SwitchStep& step);

} // namespace km::dbase
