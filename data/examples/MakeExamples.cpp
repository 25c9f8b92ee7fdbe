// Writes the example response file the program ships: an exam on the sample
// sheet with a full answer key and a class of captured candidates, so that a
// first Open has something to score, list and print.
#include "foundation/services/Clock.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/ResponseDocument.h"
#include "model/resfile/SheetRegistry.h"
#include "model/scoring/ResponseScoring.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/dbase/Table.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace km;

constexpr const char* kDecodeFile = "KM100.dec";
constexpr int kQuestions = 100;
constexpr int kOptions = 5;

// Nobody is there to answer: every message is printed and counts as OK.
class PrintedMessages final : public MessageService {
public:
    int show(MessageType, std::string_view text, MessageButtons, HelpContext) override
    {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
        return mrOk;
    }
};

// One fixed date, so every build writes the same file.
class FixedClock final : public Clock {
public:
    LocalDateTime now() const override { return {2026, 9, 14, 9, 0, 0}; }
};

// The key letter of a question: a fixed, even spread over A to E.
char keyOf(int question)
{
    return static_cast<char>('A' + (question * 7 + 3) % kOptions);
}

ScoringList answerKey(const TSheetDef& sheet)
{
    TScoringHeader header;
    const auto* spec = PaperSpecOfIndex(sheet.Info, 0);
    if (!spec)
        throw std::runtime_error("the sample sheet has no paper");
    auto& paper = header.Papers[0];
    paper.Style = kStyleSingleAnswer;
    paper.Parts = static_cast<std::uint8_t>(spec->Parts);
    paper.QuestionCount = static_cast<std::uint16_t>(kQuestions);
    paper.FirstQuestion = 1;
    paper.FirstResponse = 1;
    paper.CorrectScore = 1;
    header.PaperCount = 1;
    std::vector<TQuestionScoring> questions(kQuestions);
    for (int q = 1; q <= kQuestions; ++q) {
        auto& record = questions[static_cast<std::size_t>(q - 1)];
        record.ItemCount = static_cast<std::uint8_t>(kOptions);
        record.Values[static_cast<std::size_t>(keyOf(q) - 'A' + 1)] = 1;
    }
    ScoringList list;
    list.assign(header, std::move(questions));
    return list;
}

// Candidate c answers every question; a wrong answer every `missEvery`-th
// question from `offset`, and a few questions left blank, so the scores
// and the item statistics differ from one candidate to the next.
std::string responsesOf(int candidate)
{
    const int missEvery = 2 + candidate % 5;
    std::string responses(kQuestions, ' ');
    for (int q = 1; q <= kQuestions; ++q) {
        char answer = keyOf(q);
        if ((q + candidate) % missEvery == 0)
            answer = static_cast<char>('A' + (answer - 'A' + 1 + candidate % 3) % kOptions);
        if ((q * 3 + candidate) % 37 == 0)
            answer = ' ';
        responses[static_cast<std::size_t>(q - 1)] = answer;
    }
    return responses;
}

void writeExample(const fs::path& sheetFolder, const fs::path& target)
{
    PrintedMessages messages;
    NullProgress progress;
    FixedClock clock;
    TSystemRec sys;
    sys.DatabaseFolder = sheetFolder;
    LoadSheetData(sys, {messages, progress}, 1);
    auto sheet = FindRegisteredSheet(sys.SheetRegistry, kDecodeFile);
    if (!sheet)
        throw std::runtime_error("the sample sheet is not in " + sheetFolder.string());

    auto exam = std::make_unique<TExamInfo>();
    exam->ExamName = "Sample Exam";
    exam->DecodeFile = kDecodeFile;
    exam->FirstResponse = 1;
    exam->ResponseCount = kQuestions;
    exam->FirstQuestion = 1;
    exam->QuestionCount = kQuestions;
    fs::create_directories(target.parent_path());
    auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, target, std::move(exam), sheet);
    if (!document)
        throw std::runtime_error("the example file could not be created");
    document->scoringList = answerKey(*sheet);

    const char* const names[] = {"ADAMS, JANE",   "BAKER, OMAR",  "CHEN, LI",      "DIAZ, MARIA",
                                 "EVANS, TOM",    "FOSTER, ANN",  "GRANT, SAMUEL", "HUGHES, NIA",
                                 "IBRAHIM, ZARA", "JONES, PETER", "KOWALSKI, EVA", "LEWIS, ROSE"};
    auto& table = document->table();
    int candidate = 0;
    for (const char* name : names) {
        ++candidate;
        char number[16];
        std::snprintf(number, sizeof number, "%09d", 100 + candidate);
        table.append();
        table.setText("CandNo", number);
        table.setText("CandName", name);
        table.setMemo("Responses", responsesOf(candidate));
        table.setInteger("Scanned", static_cast<std::int32_t>(ScannedState::Captured));
        table.post();
    }
    document->recount();
    document->SaveDataFile();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <sheet folder> <response file>\n", argv[0]);
        return 2;
    }
    try {
        writeExample(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
