#include "workspace/editor/CandidateRange.h"

#include "foundation/MessageService.h"
#include "foundation/Progress.h"
#include "foundation/Tools.h"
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

std::int32_t DeleteSelectedCandidates(dbase::Table& table)
{
    // The rows are chosen before any goes, so a deletion never moves the
    // walk past a selected neighbour or onto one that was not chosen.
    const auto chosen = table.selectWhere("Selected", dbase::Value::logical(true));
    const auto current = table.recordNo();
    std::vector<std::uint32_t> done;
    done.reserve(chosen.size());
    try {
        for (const auto record : chosen) {
            table.goTo(record);
            // Listed first: a mark that reached the file before a later step
            // failed is taken back too (undeleting a live row does nothing).
            done.push_back(record);
            table.deleteRecord();
        }
    } catch (...) {
        for (const auto record : done) {
            try {
                table.goTo(record);
                table.undelete();
            } catch (...) {
                // The next open packs what stayed marked; only chosen rows can have.
            }
        }
        if (current != 0)
            table.goTo(current);
        throw;
    }
    bool keptCurrent = false;
    if (current != 0) {
        table.goTo(current);
        keptCurrent = !table.isDeleted();
    }
    if (!keptCurrent)
        table.first();
    return static_cast<std::int32_t>(done.size());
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
