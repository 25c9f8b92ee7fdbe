/*
 * Turns the rows of a response table into overprinted pages, one for each candidate that passes
 * the choices. BuildOverprintList fills the list, SortOverprintList orders it, and
 * PrintOverprintPages walks it in that order, so the steps must run in this sequence. Each item of
 * a page goes through PrintOverprintField, which checks positions against the page before the
 * TOverprintPrint component draws. Reading and printing take the number of user fields from the
 * same helper, so they agree on which ones a candidate has.
 */
#include "capture/overprint/OverprintRun.h"

#include "foundation/services/Progress.h"
#include "foundation/text/StringUtils.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"
#include "platform/dbase/Table.h"

#include <algorithm>
#include <cstdlib>

namespace km {

namespace {

// Strips spaces only, not tabs. "  12 " has its first other character at 2 and its last at 3, so
// two characters are kept; text made of spaces alone gives an empty string.
std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// The cap keeps indexes into a candidate's UserFields below kMaxLookups, however many lookups the
// sheet defines.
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
        // A destructor that throws ends the program, so a failed return to the row is swallowed
        // here.
        try {
            m_table.goTo(m_mark);
        } catch (...) { // the row may be gone; the walk's own error tells more
        }
    }
    // A copy would move the table back a second time, at a moment nobody expects.
    RowKeeper(const RowKeeper&) = delete;
    RowKeeper& operator=(const RowKeeper&) = delete;

private:
    dbase::Table& m_table;
    dbase::Bookmark m_mark;
};

// The lowest and highest of some values.
struct Span {
    double low = 0;
    double high = 0;
    bool empty = true;
    void take(double value)
    {
        // The first value replaces both ends, so the initial zeros never widen the range: 5 then 8
        // gives 5 to 8. The flag is cleared last because both lines read it.
        low = empty ? value : std::min(low, value);
        high = empty ? value : std::max(high, value);
        empty = false;
    }
};

// Where the centres of the marks a mask can put down lie, in sheet units,
// going through the positions as the mask drawing does.
void maskCentres(const TOmrGeometry& spec, std::string_view mask, std::size_t positions, double x0, double y0,
                 double acrossStep, Span& across, Span& down)
{
    // With 1 to 3 digits the values of a position run across and positions follow each other down;
    // otherwise values run down and positions go across.
    const int layout = spec.Digits >= 1 && spec.Digits <= 3 ? 1 : 2;
    const double downStep = spec.RowPitch / 10.0;
    const int rows = spec.CharRows;
    // Kept between positions: a mask character that matches no case below marks nothing, yet moves
    // on by the span of the position before it.
    int span = 0;
    for (std::size_t k = 0; k < positions; ++k) {
        int vMax = -1;
        int cMax = 0;
        if (mask[k] == '-') {
            span = 1;
        } else if (mask[k] == '9') {
            span = 1;
            vMax = 9;
        } else if (mask[k] == 'X' && rows > 0) {
            // Columns needed for the characters at `rows` per column, rounded up: 26 characters in
            // 10 rows give 25 / 10 + 1 = 3, so v runs to 9 and c to 2.
            span = (int(spec.Chars.size()) - 1) / rows + 1;
            vMax = rows - 1;
            cMax = span - 1;
        }
        if (vMax >= 0) {
            // Centres lie at even steps, so the first and last value and column are enough to find
            // the extremes.
            for (const int v : {0, vMax})
                for (const int c : {0, cMax}) {
                    across.take(layout == 1 ? x0 + v * acrossStep : x0 + c * acrossStep);
                    down.take(layout == 1 ? y0 + c * downStep : y0 + v * downStep);
                }
        }
        if (layout == 1)
            y0 += std::abs(span) * downStep;
        else
            x0 += span * acrossStep;
    }
}

} // namespace

// Rows are appended, so the caller provides an empty list if it wants only this table's
// candidates. Number and name are cut to their fixed lengths, and UserFields[0] comes from the
// column USER1.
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
    // The first checked group wins and the second is then ignored, even if the first has field 0,
    // which means no grouping. With only the second checked and fields 3 and 5, the group is 5.
    if (choice.sortBy[0])
        group = choice.groupField[0];
    else if (choice.sortBy[1])
        group = choice.groupField[1];
    list.SetGroupField(group);
    list.SetSortOrder(choice.byName ? kSortByName : kSortByNumber);
    list.Sort();
}

// The tests add up: a candidate must pass the selection test and both groups. A group without
// "Single", or with a field outside 1 to kMaxLookups, filters nothing. Field 2 is compared through
// UserFields[1].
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
    // A non-zero Track takes the place of Left as the starting position, and UseTracks is set to
    // match before drawing.
    const double start = tracks ? double(spec.Track) : double(spec.Left);
    if (!text.empty() && spec.Right - spec.Left > 0) {
        sheet.UseTracks = tracks;
        // The text must start on the page; a clip position past its edge
        // only lets the paper's edge cut it.
        const double x = ovp.PageX(ovp.AcrossTo100ths(start));
        const double y = ovp.PageY(ovp.DownTo100ths(spec.Bottom));
        if (ovp.OnPage(canvas, {x, y, x, y}))
            ovp.OverpClipFontString(canvas, text, start, spec.Right, spec.Bottom, font);
    }
    // Marks do not depend on the text above: a field can have either, both or neither.
    if (spec.OMR) {
        // Without a mask each position takes a digit: Length 4 gives "9999", and a negative Length
        // gives an empty mask.
        const std::string mask = spec.Mask.empty() ? std::string(std::size_t(std::max(0, spec.Length)), '9')
                                                   : spec.Mask;
        sheet.UseTracks = tracks;
        // With CTrackRight the values run towards lower positions: from 40 with a pitch of 2,
        // value 3 lies at 34.
        const double acrossStep = sheet.CTrackRight ? -double(spec.TrackPitch) : double(spec.TrackPitch);
        // Must stay the same rule as in maskCentres, or the area checked would differ from the one
        // drawn.
        const int layout = spec.Digits >= 1 && spec.Digits <= 3 ? 1 : 2;
        // The whole grid the mask can mark must lie on the page, marks included.
        Span across, down;
        // The shorter of text and mask sets the positions, which also keeps maskCentres inside the
        // mask: "123" under "9999" checks three. The check covers each value a position could
        // take, not just the one in the text.
        maskCentres(spec, mask, std::min(text.size(), mask.size()), start, spec.Top, acrossStep, across, down);
        if (!across.empty) {
            const double halfWidth = ovp.ScaleWidth(sheet.OMRMarkWidth / 2.0);
            const double halfHeight = ovp.ScaleHeight(sheet.OMRMarkHeight / 2.0);
            const double xa = ovp.PageX(ovp.AcrossTo100ths(across.low));
            const double xb = ovp.PageX(ovp.AcrossTo100ths(across.high));
            const double ya = ovp.PageY(ovp.DownTo100ths(down.low));
            const double yb = ovp.PageY(ovp.DownTo100ths(down.high));
            // Centres are widened by half a mark on each side. The min and max keep the corners in
            // order even if a conversion reverses the direction. On failure only the marks are
            // dropped; text already printed stays.
            if (!ovp.OnPage(canvas, {std::min(xa, xb) - halfWidth, std::min(ya, yb) - halfHeight,
                                     std::max(xa, xb) + halfWidth, std::max(ya, yb) + halfHeight}))
                return;
        }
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
        // A page is started before each printed candidate except the first, so skipped candidates
        // leave no blank pages: two printed out of five make one call.
        if (!first)
            canvas.newPage();
        first = false;
        const auto field = [&](const std::string& name, const TOmrGeometry& spec, std::string_view text) {
            ovp.FieldName = name;
            PrintOverprintField(canvas, ovp, spec, text, font);
        };
        field("Candidate Number", info.CandNoGeometry, candidate.CandNo);
        field("Candidate Name", info.CandNameGeometry, candidate.CandName);
        field("Exam Number", info.ExamNoGeometry, std::to_string(exam.number));
        field("Exam Name", info.ExamNameGeometry, exam.name);
        field("Exam Date", info.ExamDateGeometry, exam.longDate);
        // Lookups beyond the user field limit are still visited, with empty text, so UserFields is
        // never read past its end.
        for (std::size_t n = 0; n < info.Lookups.size(); ++n)
            field(info.Lookups[n].Label, info.Lookups[n].Geometry, n < users ? candidate.UserFields[n] : "");
    }
}

} // namespace km
