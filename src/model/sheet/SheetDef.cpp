// Registry entries and labels derived from a loaded sheet definition.
#include "model/sheet/SheetDef.h"

#include <algorithm>

namespace km {

int SpecQuestions(const TPaperSpec& spec, bool singleAnswer) noexcept
{
    if (singleAnswer)
        return spec.MaxResps;
    // Whole division drops a remainder: 122 positions in 5 parts give 24 questions.
    return spec.MaxResps / std::max<int>(spec.Parts, 1);
}


TSheetsRegistered MakeSheetRegistration(const std::string& identifier, std::unique_ptr<TSheetDef> sheet,
                                        bool useShortNames)
{
    TSheetsRegistered entry;
    const auto& info = sheet->Info;
    entry.Description = useShortNames ? info.ShortDescription : info.LongDescription;
    // Only the last extension is replaced: "name.sd" becomes "name.dec" for an OMR sheet and
    // "name.sdf" otherwise.
    const auto dot = identifier.find_last_of('.');
    const auto base = dot == std::string::npos ? identifier : identifier.substr(0, dot);
    entry.DecodeFile = base + (sheet->OMRSheet ? ".dec" : ".sdf");
    entry.PaperCount = info.PaperCount;

    // Points into the sheet's own data, so the sheet must stay alive until the loop below is done.
    // A sub-test part without papers is skipped, and the parts after it move up one place.
    std::vector<const TPaperSpec*> specs;
    if (info.hasSubTestParts()) {
        for (const auto& part : info.SubTestParts)
            if (!part.Papers.empty())
                specs.push_back(&part.Papers.front());
    } else {
        for (std::size_t i = 0; i < info.Papers.size() && i < info.PaperCount; ++i)
            specs.push_back(&info.Papers[i]);
    }
    // Specs beyond the kMaxPapers slots are left out, and slots without a spec stay 0. A
    // SheetStyle other than 0 counts as single answer here.
    for (std::size_t i = 0; i < specs.size() && i < entry.PaperResponses.size(); ++i) {
        entry.PaperResponses[i] = specs[i]->MaxResps;
        entry.PaperQuestions[i] = SpecQuestions(*specs[i], specs[i]->SheetStyle != 0);
    }
    // Comes last because `sheet` is null after the move and could no longer be used to read the
    // layout.
    entry.SheetDef = std::move(sheet);
    return entry;
}

bool HasMultiPaperSubTests(const TSheetDefInfo& info) noexcept
{
    return info.PaperCount >= 2 && info.hasSubTestParts();
}

std::string SheetSubjectLabel(const TSheetDef& sheet, const std::string& settingsSubjectLabel)
{
    return sheet.Subject.Length != 0 ? sheet.Subject.Description : settingsSubjectLabel;
}

std::string SheetTestNumberLabel(const TSheetDef& sheet, const std::string& settingsTestNoLabel)
{
    return sheet.TestNumber.Length != 0 ? sheet.TestNumber.Description : settingsTestNoLabel;
}

} // namespace km
