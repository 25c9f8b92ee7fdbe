#include "workspace/editor/CandidateRange.h"

#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "foundation/controls/Tools.h"
#include "model/resfile/ResFile.h"
#include "model/sheet/ModelLimits.h"
#include "model/sheet/SheetDef.h"
#include "platform/dbase/Table.h"
#include "model/resfile/ResponseDocument.h"
#include "workspace/editor/ResponseInfoSave.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace km {

namespace {

// The deletion marks of one run, taken back unless the run completes, so a
// failure part way leaves the table as it was: a mark that reached the file
// before a later step failed is taken back too (undeleting a live row does
// nothing). The current candidate is restored with them.
class DeletionRun {
public:
    explicit DeletionRun(dbase::Table& table) : m_table(table), m_current(table.recordNo()) {}
    DeletionRun(const DeletionRun&) = delete;
    DeletionRun& operator=(const DeletionRun&) = delete;
    ~DeletionRun()
    {
        if (m_complete)
            return;
        for (const auto record : m_marked) {
            try {
                m_table.goTo(record);
                m_table.undelete();
            } catch (...) {
                // The next open packs what stayed marked; only chosen rows can have.
            }
        }
        try {
            if (m_current != 0)
                m_table.goTo(m_current);
        } catch (...) {
            // Navigation only; the error that ended the run goes on.
        }
    }

    void remove(std::uint32_t record)
    {
        m_table.goTo(record);
        m_marked.push_back(record); // listed before the mark can reach the file
        m_table.deleteRecord();
    }
    std::size_t count() const noexcept { return m_marked.size(); }
    std::uint32_t current() const noexcept { return m_current; }
    void complete() noexcept { m_complete = true; }

private:
    dbase::Table& m_table;
    std::uint32_t m_current;
    std::vector<std::uint32_t> m_marked;
    bool m_complete = false;
};

} // namespace

std::int32_t DeleteSelectedCandidates(dbase::Table& table)
{
    // The rows are chosen before any goes, so a deletion never moves the
    // walk past a selected neighbour or onto one that was not chosen.
    const auto chosen = table.selectWhere("Selected", dbase::Value::logical(true));
    DeletionRun run(table);
    for (const auto record : chosen)
        run.remove(record);
    run.complete();
    bool keptCurrent = false;
    if (run.current() != 0) {
        table.goTo(run.current());
        keptCurrent = !table.isDeleted();
    }
    if (!keptCurrent)
        table.first();
    return static_cast<std::int32_t>(run.count());
}

bool DeleteSelected(ResponseDocument& document, MessageService& messages)
{
    document.recount();
    if (document.SelectedCount <= 0)
        return false;
    if (messages.show(MessageType::Warning,
                      "Delete selected " + std::to_string(document.SelectedCount) + " candidates ?",
                      {MessageButton::Yes, MessageButton::No, MessageButton::Help}, kNoHelpContext)
        != mrYes)
        return false;
    try {
        DeleteSelectedCandidates(document.table());
    } catch (...) {
        document.recount();
        throw;
    }
    document.recount();
    return true;
}

namespace {

// The run seeks on the candidate number; the window's own order comes back
// at the end, however the run ends.
class CandNoOrder {
public:
    explicit CandNoOrder(dbase::Table& table) : m_table(table), m_order(table.currentTag())
    {
        m_table.setTag("CandNo");
    }
    CandNoOrder(const CandNoOrder&) = delete;
    CandNoOrder& operator=(const CandNoOrder&) = delete;
    ~CandNoOrder()
    {
        try {
            const auto current = m_table.recordNo();
            if (m_order)
                m_table.setTag(*m_order);
            else
                m_table.setNaturalOrder();
            if (current != 0)
                m_table.goTo(current);
        } catch (...) {
            // Navigation only; the rows are written already.
        }
    }

private:
    dbase::Table& m_table;
    std::optional<std::string> m_order;
};

// The hint and the gauge of the run, cleared however it ends.
class RunShown {
public:
    explicit RunShown(Progress& progress) : m_progress(progress)
    {
        m_progress.hint("Importing candididates");
        m_progress.gaugeSet(0);
    }
    RunShown(const RunShown&) = delete;
    RunShown& operator=(const RunShown&) = delete;
    ~RunShown()
    {
        m_progress.gaugeHide();
        m_progress.hint("");
    }

private:
    Progress& m_progress;
};

} // namespace

RangeResult SetCandidateRange(dbase::Table& table, const TSheetDef& sheet, std::int64_t first, std::int64_t last,
                              std::int32_t candsWarning, const CandidateRangeServices& services)
{
    if (last < first)
        std::swap(first, last);
    const std::int64_t count = last - first + 1;
    const RunShown shown(services.progress);
    const auto number = [&](std::int64_t n) { return PadZeros(std::to_string(n), sheet.Info.CandNoLen); };

    if (count > kMaxCandidates) {
        services.messages.show(MessageType::Error,
                               "It is not possible to have any more than " + std::to_string(kMaxCandidates)
                                   + " candidates in a file",
                               {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
        return {RangeOutcome::Refused, 0};
    }

    CandNoOrder order(table);
    // The limits hold for the file as it will be: the candidates on file
    // and the numbers of the range that are not on file yet.
    std::int32_t adding = 0;
    for (std::int64_t n = first; n <= last; ++n)
        adding += table.seek(number(n)) ? 0 : 1;
    if (!MayAddCandidates(services.messages, static_cast<std::int32_t>(table.liveCount()), adding, candsWarning))
        return {RangeOutcome::Refused, 0};

    services.progress.gaugeShow(100);
    RangeResult result;
    bool overwriteAll = false;
    for (std::int64_t i = 1; i <= count; ++i) {
        services.progress.gaugeSet(static_cast<int>(std::lround(static_cast<double>(i) * 100.0 / count)));
        const std::string candNo = number(first + i - 1);
        const bool exists = table.seek(candNo);
        if (exists && !overwriteAll) {
            const int answer = services.messages.show(
                MessageType::Warning, "The candidate number " + candNo + " already exists.\r\n\r\nOverwrite?",
                {MessageButton::Yes, MessageButton::No, MessageButton::Cancel, MessageButton::All, MessageButton::Help},
                kNoHelpContext);
            if (answer == mrAll)
                overwriteAll = true;
            else if (answer == mrNo)
                continue;
            else if (answer != mrYes) {
                result.outcome = RangeOutcome::Cancelled;
                return result;
            }
        }
        if (exists)
            table.edit();
        else
            table.append();
        try {
            table.setText("CandNo", candNo);
            table.setText("CandName", "");
            table.setInteger("Scanned", 1);
            table.post();
        } catch (...) {
            table.cancel();
            throw;
        }
        ++result.written;
    }
    return result;
}

RangeResult SetCandidateRange(ResponseDocument& document, std::int64_t first, std::int64_t last,
                              std::int32_t candsWarning, const CandidateRangeServices& services)
{
    RangeResult result;
    try {
        result = SetCandidateRange(document.table(), *document.SheetDef, first, last, candsWarning, services);
    } catch (...) {
        // What was written before the failure stays, and the file says so.
        document.fileState.changeFlags |= kChangeImportedOrRange;
        document.recount();
        throw;
    }
    if (result.written > 0 || result.outcome == RangeOutcome::Done)
        document.fileState.changeFlags |= kChangeImportedOrRange;
    document.recount();
    return result;
}

} // namespace km
