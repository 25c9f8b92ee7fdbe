// The columns of the custom export and the making of one candidate's
// record from them. The per-candidate steps stay in the header, forced
// inline, so that the loop over the candidates holds them as it did when
// they were local to its file.
#pragma once

#include "model/reporting/ReportFields.h"
#include "model/scoring/CandidateInfo.h"
#include "model/sheet/ModelLimits.h"
#include "platform/Prefetch.h"
#include "reports/exports/CustomExport.h"
#include "reports/exports/ExportRecordWriter.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace km {

struct ReportRunContext;
class TExamInfo;

namespace customexport {

// Where a column's value comes from, worked out once per run: most kinds
// are read straight from the candidate's record.
enum class ColumnSource { UserField, Number, CandNo, CandName, Grade, Fixed, Other };

// One layout column as the run writes it, worked out once per run.
struct PlannedColumn {
    const TFieldPlacement* column = nullptr;
    ReportColumnInfo info;
    ColumnSource source = ColumnSource::Other;
    std::string fixed; // the text of a column that is the same for everyone
    float TExamScoreEntry::*score = nullptr; // a score read as it stands
    bool mayQuote = false;
    int width = 0;
    std::size_t nodeAt = 0; // where the record maker finds the entry of info.node
    ExportValueMap values;
};

// What the fields of columns showing one entry depend on: its scores, to
// the bit, and its grade.
struct EntryKey {
    static constexpr std::size_t kScores = 5;

    explicit EntryKey(const TExamScoreEntry& entry) noexcept
        : scores{std::bit_cast<std::uint32_t>(entry.Raw), std::bit_cast<std::uint32_t>(entry.Weighted),
              std::bit_cast<std::uint32_t>(entry.Standard), std::bit_cast<std::uint32_t>(entry.Minimum),
              std::bit_cast<std::uint32_t>(entry.Maximum)},
          grade(entry.Grade)
    {
    }

    // Each score is mixed in by a product of its own, written out: the
    // products are then made side by side, where a loop of them had every
    // group of every record wait for each in turn.
    std::uint64_t hash() const noexcept
    {
        static_assert(kScores == 5);
        std::uint64_t h = (scores[0] * 0x9E3779B97F4A7C15u) ^ (scores[1] * 0xC2B2AE3D27D4EB4Fu)
            ^ (scores[2] * 0x165667B19E3779F9u) ^ (scores[3] * 0xD6E8FEB86659FD93u)
            ^ (scores[4] * 0xFF51AFD7ED558CCDu);
        if (!grade.empty())
            h ^= std::hash<std::string_view>{}(grade) * 0xC4CEB9FE1A85EC53u;
        return h;
    }

    std::array<std::uint32_t, kScores> scores;
    std::string_view grade;
};

// Makes one candidate's record from the run's columns. Shared by the
// slices of a run; each slice keeps its own texts of the scores.
class RecordMaker {
public:
    RecordMaker(const ReportRunContext& context, const CustomExportRequest& request);

    const std::vector<PlannedColumn>& columns() const noexcept { return m_columns; }

    // Asks the cache for the score entries a record of `c` reads, a few
    // candidates ahead: records and their entries need not lie in memory in
    // the order they are read, and waiting for each entry in turn is most
    // of the cost of a record.
    void prefetchScores(const TCandidateInfo& c) const noexcept
    {
        for (const int node : m_nodes)
            if (const TExamScoreEntry* entry = c.findScore(node))
                PrefetchBytes(entry, 2 * 64);
    }

    // Scores repeat (a raw score and the standard score it gives are the
    // same for every candidate who has it), so the texts of the values
    // formatted are kept, each in a slot its bits choose; a value finding
    // its slot taken by another is formatted again.
    class NumberTexts {
    public:
        struct Slot {
            std::uint32_t bits = 0;
            bool used = false;
            bool plain = false; // needs no enclosing in any column
            std::string text;
        };
        Slot& slotOf(std::uint32_t bits) noexcept { return m_slots[(bits * 0x9E3779B1u) >> (32 - kSlotBits)]; }

        // The same for the bytes of a group of columns that show one entry,
        // by the entry's scores and grade.
        struct GroupSlot {
            std::array<std::uint32_t, EntryKey::kScores> scores{};
            std::string grade;
            bool used = false;
            std::string bytes;

            // Score by score, the grade only when there is one: this runs
            // for every group of every record, and two calls to compare
            // memory cost more than the comparing.
            bool holds(const EntryKey& key) const noexcept
            {
                static_assert(EntryKey::kScores == 5);
                const bool same = used & (grade.size() == key.grade.size()) & (scores[0] == key.scores[0])
                    & (scores[1] == key.scores[1]) & (scores[2] == key.scores[2]) & (scores[3] == key.scores[3])
                    & (scores[4] == key.scores[4]);
                return same && (grade.empty() || grade == key.grade);
            }
            void keep(const EntryKey& key)
            {
                scores = key.scores;
                grade.assign(key.grade);
                used = true;
            }
        };
        GroupSlot& groupSlotOf(std::size_t group, const EntryKey& key)
        {
            const std::size_t first = group << kGroupSlotBits;
            if (m_groupSlots.size() < first + (std::size_t(1) << kGroupSlotBits))
                m_groupSlots.resize(first + (std::size_t(1) << kGroupSlotBits));
            return m_groupSlots[first + (key.hash() >> (64 - kGroupSlotBits))];
        }

    private:
        static constexpr int kSlotBits = 12;
        static constexpr int kGroupSlotBits = 10;
        std::vector<Slot> m_slots = std::vector<Slot>(std::size_t(1) << kSlotBits);
        std::vector<GroupSlot> m_groupSlots;
    };

    // Makes the record of `c` with `record`, whose records go to `bytes`.
    [[gnu::always_inline]] void make(const TCandidateInfo& c, ExportRecordWriter& record, std::string& bytes,
        NumberTexts& numbers) const
    {
        // The entries the columns read, each found once.
        std::array<const TExamScoreEntry*, kEntriesAtHand> entries;
        for (std::size_t n = 0; n < m_nodes.size(); ++n)
            entries[n] = c.findScore(m_nodes[n]);
        const auto entryOf = [&](const PlannedColumn& p) {
            return p.nodeAt < m_nodes.size() ? entries[p.nodeAt] : c.findScore(p.info.node);
        };
        for (std::size_t at = 0; at < m_columns.size();) {
            if (const int group = m_groupAt[at]; group >= 0 && c.Attended) {
                if (const TExamScoreEntry* entry = entryOf(m_columns[at])) {
                    at = makeGroup(c, std::size_t(group), *entry, record, bytes, numbers);
                    continue;
                }
            }
            makeColumn(c, m_columns[at++], entryOf, record, numbers);
        }
    }

private:
    // Two or more columns side by side that show the scores and grade of
    // one exam node, past the first column (so each of their fields starts
    // with the delimiter). For the candidates who attended, their fields
    // depend on nothing but that node's entry, and entries repeat.
    struct ColumnGroup {
        std::size_t first;
        std::size_t end;
    };

    void findGroups();

    // The fields of group `group` for an attended candidate whose entry is
    // `entry`: made once for these scores and this grade, copied whole
    // after. Returns the column after the group.
    [[gnu::always_inline]] std::size_t makeGroup(const TCandidateInfo& c, std::size_t group,
        const TExamScoreEntry& entry, ExportRecordWriter& record, std::string& bytes, NumberTexts& numbers) const
    {
        const ColumnGroup& columns = m_groups[group];
        const EntryKey key(entry);
        NumberTexts::GroupSlot& slot = numbers.groupSlotOf(group, key);
        if (slot.holds(key)) {
            bytes += slot.bytes;
            return columns.end;
        }
        const std::size_t from = bytes.size();
        const auto entryOf = [&](const PlannedColumn&) { return &entry; };
        for (std::size_t at = columns.first; at < columns.end; ++at)
            makeColumn(c, m_columns[at], entryOf, record, numbers);
        slot.keep(key);
        slot.bytes.assign(bytes, from);
        return columns.end;
    }

    // The field of one column for `c`; `entryOf` gives the entry a score
    // column reads.
    template <class EntryOf>
    [[gnu::always_inline]] void makeColumn(const TCandidateInfo& c, const PlannedColumn& p, const EntryOf& entryOf,
        ExportRecordWriter& record, NumberTexts& numbers) const
    {
        const TFieldPlacement& column = *p.column;
        switch (p.source) {
        case ColumnSource::UserField: {
            const auto field = std::size_t(column.UserField - 1);
            record.appendField(field < c.UserFields.size() ? p.values.view(c.UserFields[field])
                                                           : std::string_view(),
                column.IsText, column.Length);
            return;
        }
        case ColumnSource::CandNo: record.appendField(c.CandNo, p.mayQuote, p.width); return;
        case ColumnSource::CandName: record.appendField(c.CandName, p.mayQuote, p.width); return;
        case ColumnSource::Grade: {
            const TExamScoreEntry* entry = entryOf(p);
            record.appendField(entry ? std::string_view(entry->Grade) : std::string_view(), p.mayQuote, p.width);
            return;
        }
        case ColumnSource::Fixed: record.appendField(p.fixed, p.mayQuote, p.width); return;
        case ColumnSource::Number:
            if (p.score && c.Attended) {
                const TExamScoreEntry* entry = entryOf(p);
                appendNumber(record, numbers, entry ? entry->*p.score : 0.0f, p);
                return;
            }
            if (const auto value = ReportColumnNumber(c, p.info)) {
                appendNumber(record, numbers, *value, p);
                return;
            }
            break;
        case ColumnSource::Other: break;
        }
        record.appendField(ReportColumnText(c, m_root, column.FieldNo, m_request.decimals, m_cm), p.mayQuote,
            p.width);
    }

    // A score's text in the regional format.
    void appendNumber(ExportRecordWriter& record, NumberTexts& numbers, float value, const PlannedColumn& p) const
    {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        NumberTexts::Slot& slot = numbers.slotOf(bits);
        if (!slot.used || slot.bits != bits) {
            slot.text = formatReportScore(value, m_request.decimals);
            const auto point = slot.text.find('.');
            if (point != std::string::npos && m_request.decimalSeparator != ".")
                slot.text.replace(point, 1, m_request.decimalSeparator);
            slot.bits = bits;
            slot.used = true;
            slot.plain = record.isPlain(slot.text);
        }
        if (slot.plain)
            record.appendPlainField(slot.text, p.width);
        else
            record.appendField(slot.text, p.mayQuote, p.width);
    }

    const TExamInfo& m_root;
    bool m_cm;
    const CustomExportRequest& m_request;
    std::vector<PlannedColumn> m_columns;
    // The exam nodes whose scores the columns read; any past the first
    // kEntriesAtHand are looked up column by column.
    static constexpr std::size_t kEntriesAtHand = kMaxExamNodes + 1;
    std::vector<int> m_nodes;
    std::vector<ColumnGroup> m_groups;
    std::vector<int> m_groupAt; // by column: the group it starts, or -1
};

} // namespace customexport
} // namespace km
