// The custom export's columns, planned once per run, and the record
// maker's setup.
#include "reports/exports/CustomExportRecords.h"

#include "model/sheet/SheetDef.h"
#include "reports/ReportRunContext.h"
#include "reports/exports/ExportLayouts.h"

#include <algorithm>

namespace km::customexport {

namespace {

// These kinds go through the number texts that RecordMaker keeps. A kind that is neither listed
// here nor given its own case in planColumns becomes Other, and its text is worked out again for
// each candidate.
bool isNumberColumn(ReportColumnKind kind)
{
    switch (kind) {
    case ReportColumnKind::Raw:
    case ReportColumnKind::Weighted:
    case ReportColumnKind::Standard:
    case ReportColumnKind::Minimum:
    case ReportColumnKind::Maximum:
    case ReportColumnKind::CMRaw:
    case ReportColumnKind::CMPercent:
        return true;
    default:
        return false;
    }
}

// The score of an entry a column shows as it stands; nullptr for the
// kinds with a rule of their own.
float TExamScoreEntry::*scoreMember(ReportColumnKind kind)
{
    switch (kind) {
    case ReportColumnKind::Raw: return &TExamScoreEntry::Raw;
    case ReportColumnKind::Weighted: return &TExamScoreEntry::Weighted;
    case ReportColumnKind::Standard: return &TExamScoreEntry::Standard;
    case ReportColumnKind::Minimum: return &TExamScoreEntry::Minimum;
    case ReportColumnKind::Maximum: return &TExamScoreEntry::Maximum;
    // CMRaw and CMPercent are number columns but end here, so makeColumn gets their values from
    // ReportColumnNumber.
    default: return nullptr;
    }
}

std::vector<PlannedColumn> planColumns(const CustomExportRequest& request, const TExamInfo& root,
    const TSheetDef& sheet)
{
    const bool cm = sheet.Info.CM;
    std::vector<PlannedColumn> planned;
    for (const TFieldPlacement& column : request.columns) {
        PlannedColumn p;
        // The plan points into the request, so the request's columns must stay in place for as
        // long as the plan is used.
        p.column = &column;
        p.mayQuote = ExportFieldIsText(column);
        p.width = ExportFieldWidth(column);
        if (column.UserField > 0) {
            p.source = ColumnSource::UserField;
            p.values = ExportValueMap(sheet, column.UserField);
        } else {
            p.info = DescribeReportColumn(root, column.FieldNo, cm);
            switch (p.info.kind) {
            case ReportColumnKind::Number: p.source = ColumnSource::CandNo; break;
            case ReportColumnKind::Name: p.source = ColumnSource::CandName; break;
            case ReportColumnKind::Grade: p.source = ColumnSource::Grade; break;
            case ReportColumnKind::Rank:
            case ReportColumnKind::None:
                p.source = ColumnSource::Fixed;
                // An empty candidate is enough here, because the text is made once and written for
                // everyone.
                p.fixed = ReportColumnText(TCandidateInfo{}, root, column.FieldNo, request.decimals, cm);
                break;
            default: p.source = isNumberColumn(p.info.kind) ? ColumnSource::Number : ColumnSource::Other; break;
            }
            p.score = scoreMember(p.info.kind);
        }
        planned.push_back(std::move(p));
    }
    return planned;
}

} // namespace

RecordMaker::RecordMaker(const ReportRunContext& context, const CustomExportRequest& request)
    : m_root(context.root), m_cm(context.sheet.Info.CM), m_request(request),
      m_columns(planColumns(request, context.root, context.sheet))
{
    for (PlannedColumn& p : m_columns) {
        if (p.source != ColumnSource::Number && p.source != ColumnSource::Grade)
            continue;
        const auto found = std::find(m_nodes.begin(), m_nodes.end(), p.info.node);
        // For a new node this is the index it gets from the push below: nodes 0, 3, 0 give places
        // 0, 1, 0. Once m_nodes is full, the place equals its size, which make reads as "look the
        // entry up directly". The cap also keeps make's fixed array from overflowing.
        p.nodeAt = std::size_t(found - m_nodes.begin());
        if (found == m_nodes.end() && m_nodes.size() < kEntriesAtHand)
            m_nodes.push_back(p.info.node);
    }
    findGroups();
}

// Starts at column 1 because a group's kept bytes include the leading delimiter of each field.
// Number, Raw, Grade of node 0, then Raw of node 1 give one group {1, 3} and m_groupAt {-1, 0, -1,
// -1}; a run of one column stays ungrouped.
void RecordMaker::findGroups()
{
    m_groupAt.assign(m_columns.size(), -1);
    const auto ofEntry = [&](const PlannedColumn& p) {
        // Number columns without a score member stay out: EntryKey does not cover their values, so
        // a group's bytes could be copied to a candidate with a different value.
        return (p.source == ColumnSource::Number && p.score) || p.source == ColumnSource::Grade;
    };
    for (std::size_t at = 1; at < m_columns.size();) {
        const int node = m_columns[at].info.node;
        std::size_t end = at;
        while (end < m_columns.size() && ofEntry(m_columns[end]) && m_columns[end].info.node == node)
            ++end;
        if (end - at >= 2) {
            m_groupAt[at] = int(m_groups.size());
            m_groups.push_back({at, end});
            at = end;
        } else {
            ++at;
        }
    }
}

} // namespace km::customexport
