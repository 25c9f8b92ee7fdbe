#include "capture/overprint/OverprintRun.h"

#include "foundation/Progress.h"
#include "foundation/StringUtils.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"
#include "platform/dbase/Table.h"

#include <algorithm>

namespace km {

namespace {

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::size_t userFieldCount(const TSheetDef& sheet)
{
    return std::min<std::size_t>(sheet.Info.Lookups.size(), kMaxLookups);
}

// Restores the table's row when the walk ends, however it ends.
class RowKeeper {
public:
    explicit RowKeeper(dbase::Table& table) : m_table(table), m_mark(table.bookmark()) {}
    ~RowKeeper()
    {
        try {
            m_table.goTo(m_mark);
        } catch (...) { // the row may be gone; the walk's own error tells more
        }
    }
    RowKeeper(const RowKeeper&) = delete;
    RowKeeper& operator=(const RowKeeper&) = delete;

private:
    dbase::Table& m_table;
    dbase::Bookmark m_mark;
};

} // namespace

void BuildOverprintList(dbase::Table& table, const TSheetDef& sheet, TCandReportList& list, Progress& progress)
{
    const std::size_t users = userFieldCount(sheet);
    RowKeeper keeper(table);
    for (bool more = table.first(); more && !table.eof(); more = table.next()) {
        auto& candidate = list.Emplace();
        candidate.CandNo = table.text("CandNo").substr(0, kCandNoLength);
        candidate.CandName = table.text("CandName").substr(0, kCandNameLength);
        candidate.Selected = table.logical("selected");
        for (std::size_t n = 0; n < users; ++n)
            candidate.UserFields[n] = table.text("USER" + std::to_string(n + 1));
        progress.pump();
    }
}

void SortOverprintList(TCandReportList& list, const OverprintChoice& choice)
{
    int group = 0;
    if (choice.sortBy[0])
        group = choice.groupField[0];
    else if (choice.sortBy[1])
        group = choice.groupField[1];
    list.SetGroupField(group);
    list.SetSortOrder(choice.byName ? kSortByName : kSortByNumber);
    list.Sort();
}

bool OverprintsCandidate(const TCandidateInfo& candidate, const OverprintChoice& choice)
{
    if (choice.selectedOnly && !candidate.Selected)
        return false;
    for (int g = 0; g < 2; ++g) {
        const int field = choice.groupField[g];
        if (!choice.single[g] || field < 1 || field > int(kMaxLookups))
            continue;
        if (trimmed(candidate.UserFields[std::size_t(field - 1)]) != trimmed(choice.singleValue[g]))
            return false;
    }
    return true;
}

void PrintOverprintField(canvas::ReportCanvas& canvas, TOverprintPrint& ovp, const TOmrGeometry& spec,
                         std::string_view text, const canvas::Font& font)
{
    if (!spec.Overprint || ovp.OverprintSheet == nullptr)
        return;
    TOverprintSheet& sheet = *ovp.OverprintSheet;
    const bool tracks = spec.Track != 0;
    const double start = tracks ? double(spec.Track) : double(spec.Left);
    if (!text.empty() && spec.Right - spec.Left > 0) {
        sheet.UseTracks = tracks;
        ovp.OverpClipFontString(canvas, text, start, spec.Right, spec.Bottom, font);
    }
    if (spec.OMR) {
        const std::string mask = spec.Mask.empty() ? std::string(std::size_t(std::max(0, spec.Length)), '9')
                                                   : spec.Mask;
        sheet.UseTracks = tracks;
        const double acrossStep = sheet.CTrackRight ? -double(spec.TrackPitch) : double(spec.TrackPitch);
        const int layout = spec.Digits >= 1 && spec.Digits <= 3 ? 1 : 2;
        ovp.OverpMask(canvas, text, mask, spec.Chars, spec.CharRows, start, spec.Top, acrossStep,
                      spec.RowPitch / 10.0, layout, spec.Digits, spec.DigitPos, font, spec.RowOffset,
                      spec.TrackOffset);
    }
}

void PrintOverprintPages(canvas::ReportCanvas& canvas, TOverprintPrint& ovp, const TSheetDef& sheet,
                         const TCandReportList& list, const OverprintChoice& choice, const OverprintExam& exam,
                         const canvas::Font& font)
{
    const TSheetDefInfo& info = sheet.Info;
    const std::size_t users = userFieldCount(sheet);
    bool first = true;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const TCandidateInfo& candidate = list[i];
        if (!OverprintsCandidate(candidate, choice))
            continue;
        if (!first)
            canvas.newPage();
        first = false;
        PrintOverprintField(canvas, ovp, info.CandNoGeometry, candidate.CandNo, font);
        PrintOverprintField(canvas, ovp, info.CandNameGeometry, candidate.CandName, font);
        PrintOverprintField(canvas, ovp, info.ExamNoGeometry, std::to_string(exam.number), font);
        PrintOverprintField(canvas, ovp, info.ExamNameGeometry, exam.name, font);
        PrintOverprintField(canvas, ovp, info.ExamDateGeometry, exam.longDate, font);
        for (std::size_t n = 0; n < info.Lookups.size(); ++n)
            PrintOverprintField(canvas, ovp, info.Lookups[n].Geometry, n < users ? candidate.UserFields[n] : "",
                                font);
    }
}

} // namespace km
