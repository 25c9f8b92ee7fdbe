// Filling the answer-key editor from a question-bank exam file (".exm") or a
// manifest of several (".mft", a zip): the exam's number, date, name and
// counts, the key and scores of every question and its item-bank fields.
// Nothing reaches the response file until the editor stores the key.
#pragma once

#include "platform/Error.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace km {

class AnswerKeyEditorModel;
class Clock;
class FilePicker;
class Progress;
class TExamInfo;

// An exam file whose questions cannot go into the grid.
class EImportFileError : public Error {
public:
    using Error::Error;
};

// The sub-test dialog's answer: change the exam's question count, or put
// the file's questions into `subTest`.
struct SubTestChoice {
    bool updateExam = true;
    TExamInfo* subTest = nullptr;
};

// Asks where an exam file goes whose question count does not fit the exam.
class SubTestChooser {
public:
    virtual ~SubTestChooser() = default;
    // nullopt when the operator cancels.
    virtual std::optional<SubTestChoice> choose(int examQuestions, int importQuestions, TExamInfo& root) = 0;
};

struct KeyImportServices {
    FilePicker* Files = nullptr;       // required
    SubTestChooser* SubTests = nullptr; // required
    Progress* Hints = nullptr;         // the main window's hint line; none when null
    const Clock* Now = nullptr;        // today's date of a manifest without one; the system clock when null
};

// One question of an exam file as stored.
struct ExamFileQuestion {
    std::uint16_t Number = 0;
    std::array<std::uint8_t, 8> ItemCode{};
    std::int32_t ItemNumber = 0;
    std::uint8_t Type = 1; // 1 single correct answer, 0 true/false/don't-know parts
    std::int32_t Items = 0;
    bool TestQuestion = false;
    std::string Objective;
    std::string Feedback;
    std::array<std::int16_t, 10> Versions{};
    std::uint8_t ItemData = 0; // single answer: the first item's data byte
    // Single answer: the 0-based correct item and the score of the void
    // response followed by each item's.
    std::int32_t CorrectIndex = 0;
    std::vector<float> Scores;
    // Parts: the three scores and one entry per part.
    float Correct = 0;
    float Incorrect = 0;
    float DontKnow = 0;
    struct Part {
        std::uint16_t Stem = 0;
        std::uint8_t Data = 0;
        std::int32_t Key = 0; // 1 true, 0 false, -1 don't know
    };
    std::vector<Part> Parts;
};

struct ExamFile {
    std::string Signature;
    std::uint8_t Format = 0;
    std::int32_t ExamNumber = 0;
    double ExamDate = 0;
    std::string Title;
    std::int32_t QuestionCount = 0;
    std::int32_t ResponseCount = 0;
    bool TakeFirstResponse = false;
    std::string Subject;
    // The questions up to and including the first whose type differs from
    // the first question's (nothing after it is read).
    std::vector<ExamFileQuestion> Questions;
    bool TypeChanged = false;
};

inline constexpr const char* kExamFileSignature = "IVLTtoKM";
inline constexpr const char* kMultipleAnswersSignature = "IVLTtoZR";

// Reads an exam file whole. A file whose signature or format byte is not
// the importable one comes back with only those read. A file that ends
// early, or holds counts or a date that cannot be, raises FileFormatError
// before anything is applied.
ExamFile ReadExamFile(const std::filesystem::path& file);

// "dd/mm/yyyy" as a date number; FileFormatError naming `file` when it is not
// a date.
double ExamDateNumber(const std::string& text, const std::filesystem::path& file);

// The folder above the file's folder, ending in a separator; empty when the
// file's folder has no parent named.
std::string ParentFolder(const std::string& file);

// Asks for an exam file or manifest and imports it into the editor (the
// first load must have run). Errors are shown through the editor's message
// service; afterwards the editor's import-cancelled flag tells whether
// anything usable was imported.
void ImportExamOrManifest(AnswerKeyEditorModel& editor, const KeyImportServices& services, bool automatic);

} // namespace km
