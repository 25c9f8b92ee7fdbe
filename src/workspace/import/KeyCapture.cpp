/*
 * Turns correct-answers records into an answer key held by the editor model. One function gathers
 * the lines, from a pending record or a picked file, and the other walks them, works out each
 * line's paper, tests its number field and hands the response columns to the model. The model is
 * shared state throughout: the paper and tab it shows decide where responses land, so the tab is
 * switched before they are handed over.
 */
#include "workspace/import/KeyCapture.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/MessageService.h"
#include "foundation/text/StringUtils.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scoring/AnswerKeyEditor.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"

#include <algorithm>
#include <string_view>

namespace km {

namespace {

// A start past the end gives an empty view, because substr would throw there; a line ending inside
// the field gives the shorter piece.
std::string_view field(std::string_view line, std::size_t start, std::size_t length)
{
    return start < line.size() ? line.substr(start, length) : std::string_view{};
}

} // namespace

bool CaptureKeyFromRecords(AnswerKeyEditorModel& key, const std::vector<std::string>& lines)
{
    key.FirstLoad();
    const auto& info = key.context().Sheet->Info;
    bool found = false;
    for (const std::string_view line : lines) {
        int paper = key.currentPaper();
        std::size_t start = 0;
        if (info.PaperNoInFile) {
            if (line.empty() || line.front() < '1' || line.front() > '9')
                continue;
            paper = line.front() - '0';
            // The paper digit shifts every later column by one.
            start = 1;
        }
        const auto& papers = key.paperInfo();
        const auto* spec = GetPaperSpec(*key.context().Sheet, paper);
        // A paper count of 0 still admits paper 1.
        if (!spec || paper > std::max<int>(papers.PaperCount, 1))
            continue;
        if (!IsCorrectAnswersSheetNumber(field(line, start, info.CandNoLen)))
            continue;
        found = true;

        const bool parts = spec->SheetStyle == 0;
        const int stride = parts ? std::max<int>(spec->Parts, 1) : 1;
        // With parts, each question takes several characters: 20 questions of 4 parts need 80;
        // otherwise they need 20.
        const auto length = static_cast<std::size_t>(papers.Questions[static_cast<std::size_t>(paper)] * stride);
        std::string responses(
            field(line, start + info.CandNoLen + info.CandNameLen, papers.Responses[static_cast<std::size_t>(paper)]));
        // Only pads, never cuts: 60 characters where 80 are needed gain 20 no-response codes.
        if (responses.size() < length)
            responses.resize(length, kNoResponse);

        // Tabs count from 0 and papers from 1, so paper 3 is tab 2.
        if (!key.tabs().empty() && key.currentTab() != paper - 1)
            key.SwitchPaper(paper - 1);
        key.TakeKeyResponses(responses, stride, true);
    }
    return found;
}

bool CaptureKeyFromOcrFile(AnswerKeyEditorModel& key, const std::string& pendingRecord, FilePicker& picker,
                           const std::filesystem::path& folder, MessageService& messages)
{
    std::vector<std::string> lines;
    if (!pendingRecord.empty()) {
        lines.push_back(pendingRecord);
    } else {
        const auto file = picker.openFile({"", "OCR Data Capture Files (*.txt)|*.txt", folder, ""});
        // Cancel and a failed read both leave here, before the "not found" message.
        if (!file || !LoadStringsFromFile(messages, lines, *file))
            return false;
    }
    if (CaptureKeyFromRecords(key, lines))
        return true;
    messages.show(MessageType::Error, "Correct Answers Record not found.", {MessageButton::OK}, kNoHelpContext);
    return false;
}

} // namespace km
