// The order the custom export writes its candidates in: the list's own
// sort, or by number or name a faster sort that gives the same order.
#pragma once

#include "model/scores/CandReportList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace km {

struct TCandidateInfo;

namespace customexport {

// The export's list: sorted as every report list sorts, but with each
// record's number or name read once into a key beside it, so the sort walks
// one small array instead of every record, and without the index of keys
// that the export never looks a candidate up in.
class ExportCandidateList final : public TCandReportList {
public:
    void Sort() override;
};

// The places in table order of the candidates in the chosen order. When no
// two numbers (or names) are equal, every sort gives the one order the
// list's own sort gives, so a plain sort of the keys does; equal ones, and
// the orders by score, take the list's sort, whose order of equals the
// export keeps.
std::vector<std::size_t> chosenOrder(ExportCandidateList& list, const std::vector<const TCandidateInfo*>& tableOrder,
    std::uint8_t sortOrder);

} // namespace customexport
} // namespace km
