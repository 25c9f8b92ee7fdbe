// The exam styles of the database folder: every registered sheet's master
// exams read from EXAMS.DBF into exam trees, their grade schemes from
// GRADSCHM.DBF, and the row operations the exam style dialog needs.
#pragma once

#include "model/exam/ExamInfo.h"
#include "model/exam/GradeSchemeLibrary.h"
#include "platform/dbase/Table.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace km {

class Progress;
struct TGradeScheme;
struct TSheetsRegistered;

// One EXAMS.DBF row as the dialog edits it. Blank numbers read as 0, except
// the grade scheme id, whose blank means "no scheme".
struct ExamStyleRow {
    std::int32_t ExamId = 0;
    std::int32_t Parent = 0;
    std::string ExamName;
    std::int32_t PaperNo = 0;
    std::string DecodeFile;
    std::string SubHeading;
    std::int32_t FirstResp = 0;   // -1: a non-contiguous sub-test
    std::int32_t QtyResps = 0;
    double WScore = 100;
    std::optional<std::int32_t> GradeSchemeId;
    std::string GradeSchemeName;
    std::string Questions;        // the encoded choice (ExamQuestions.h)
    double WLScore = 0;
    std::int32_t FirstQuest = 0;
    std::int32_t QtyQuests = 0;
    std::int32_t PcStyle = 0;

    bool operator==(const ExamStyleRow&) const = default;
};

// A registered sheet with the master exams defined for it (each owning its
// papers and sub-tests).
struct ExamStyleSheet {
    const TSheetsRegistered* Entry = nullptr;
    std::vector<std::unique_ptr<TExamInfo>> Masters;
};

// Works on the two tables of one database folder. open() upgrades them and
// keeps EXAMS.DBF open, exclusively, until close() or destruction; while it
// is open, the grade scheme library reaches the exam styles through it.
class ExamStyleLibrary : public GradeSchemeUsers {
public:
    explicit ExamStyleLibrary(std::filesystem::path databaseFolder);

    const std::filesystem::path& databaseFolder() const noexcept { return m_folder; }

    // Creates or upgrades both tables (UpgradeExamTables), then opens EXAMS.DBF.
    void open();
    void close();
    bool isOpen() const noexcept { return m_exams.has_value(); }

    // Every master exam of every sheet (in the order given) with its
    // descendants; the hint reads "Loading Sheet Data. Please Wait." meanwhile
    // and events are pumped after every row.
    std::vector<ExamStyleSheet> LoadExamTree(const std::vector<const TSheetsRegistered*>& sheets, Progress& progress);
    // One master exam read again with its descendants; null when its row is gone.
    std::unique_ptr<TExamInfo> LoadMaster(const TSheetsRegistered& sheet, std::int32_t examId);

    // Fills `scheme` from the GRADSCHM.DBF row with this id; false (and the
    // scheme unchanged) when there is none.
    bool LoadGradeScheme(std::int32_t id, TGradeScheme& scheme) const;

    bool hasExamId(std::int32_t examId);
    std::optional<ExamStyleRow> findRow(std::int32_t examId);
    // Rows whose PARENT is `parentId`, in PARENT order.
    std::vector<ExamStyleRow> childRows(std::int32_t parentId);
    // A new row; km::Error (nothing stored) when the table refuses it.
    void appendRow(const ExamStyleRow& row);
    // Rewrites the row with the same EXAMID; km::Error when it is gone or refused.
    void updateRow(const ExamStyleRow& row);
    // Deletes the row and, first, every row below it.
    void deleteExam(std::int32_t examId);

    // The exam styles naming a grade scheme, over the open table (or the
    // file when closed).
    std::size_t count(std::int32_t schemeId) override;
    void rename(std::int32_t schemeId, const std::string& name) override;

private:
    dbase::Table& exams();
    bool seekExamId(std::int32_t examId);
    ExamStyleRow currentRow() const;
    void storeRow(const ExamStyleRow& row);
    void postRow(const ExamStyleRow& row);
    class TreeReader;

    std::filesystem::path m_folder;
    std::optional<dbase::Table> m_exams;
};

} // namespace km
