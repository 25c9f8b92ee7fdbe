// A candidate editor over a sheet made in code, and a candidate table held
// in memory, for the editor, validation and writing tests.
#pragma once

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/settings/KMGlob.h"
#include "platform/Error.h"
#include "workspace/editor/ResponseInfo.h"
#include "workspace/editor/ResponseInfoSave.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace km::test {

// One paper of `questions` single-answer questions of `choices` options,
// unless a test gives its own sheet.
struct EditorBench {
    TSheetDef sheet;
    std::unique_ptr<TExamInfo> exam;
    TPaperInfo papers;
    ScoringList scoring;
    TSystemRec settings;
    bool rangeFixed = false;
    bool keyCapture = false;

    explicit EditorBench(int questions = 20, int choices = 4)
        : EditorBench(sheetWithPapers({paperSpec(1, choices, questions)}), ExamTreeBuilder("Master", 1, questions).build())
    {
        scoring = ScoringListBuilder(sheet.Info).singles(questions, choices).build();
    }
    EditorBench(TSheetDef s, std::unique_ptr<TExamInfo> e) : sheet(std::move(s)), exam(std::move(e))
    {
        papers = paperLayout(*exam, sheet);
    }
    // Two papers of `each` single-answer questions of 4 options, one after the other.
    struct TwoPapers {
        int each = 5;
    };
    explicit EditorBench(TwoPapers two)
        : EditorBench(twoPaperSheet(two.each), ExamTreeBuilder("Master", 1, 2 * two.each)
                                                   .paper("P1", 1, 1, two.each)
                                                   .paper("P2", 2, 1 + two.each, two.each)
                                                   .build())
    {
        scoring = ScoringListBuilder(sheet.Info).singles(2 * two.each, 4).build();
    }
    // One certainty-marking paper of 5 single-answer questions of 4 options,
    // certainty tags "123", the certainty block 5 positions after the answers.
    struct Certainty {};
    explicit EditorBench(Certainty)
        : EditorBench(sheetWithPapers({paperSpec(1, 4, 5)}), ExamTreeBuilder("Master", 1, 5).build())
    {
        sheet.Info.CM = true;
        sheet.Info.CMTags = "123";
        exam->CMOffset = 5;
        scoring = ScoringListBuilder(sheet.Info).singles(5, 4).build();
    }
    static TSheetDef twoPaperSheet(int each)
    {
        auto two = sheetWithPapers({paperSpec(1, 4, each), paperSpec(1, 4, each)});
        two.Info.PaperCount = 2;
        return two;
    }
    EditorSetup setup() const
    {
        return {sheet, papers, *exam, scoring.empty() ? nullptr : &scoring, settings, 1, rangeFixed, keyCapture};
    }
    // An editor on paper 1 whose record holds `responses`.
    std::unique_ptr<CandidateEditorModel> editor(std::string_view responses = {},
                                                 EditorMode mode = EditorMode::Edit)
    {
        auto model = std::make_unique<CandidateEditorModel>(setup(), mode);
        model->candNo = "000000001";
        model->setResponses(responses);
        if (mode == EditorMode::Acceptance)
            model->paperStrings.at(0) = std::string(responses);
        model->showPaper(1);
        return model;
    }
};

// The candidate table in memory: rows of named values, a current row, and an
// append or edit in progress until post or cancel. CandNo is unique.
class MemoryStore final : public RecordStore {
public:
    using Row = std::map<std::string, std::string, std::less<>>;
    std::vector<Row> rows;
    std::size_t current = 0;
    std::int32_t extraRows = 0;  // counted, never read: a nearly full file
    int posts = 0;

    std::int32_t recordCount() const override { return static_cast<std::int32_t>(rows.size()) + extraRows; }
    void edit() override { m_pending = rows.at(current); m_appending = false; m_editing = true; }
    void append() override { m_pending = {}; m_appending = true; m_editing = true; }
    void post() override
    {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if ((m_appending || i != current) && rows[i]["CandNo"] == m_pending["CandNo"])
                throw Error("Key violation");
        if (m_appending) {
            rows.push_back(m_pending);
            current = rows.size() - 1;
        } else {
            rows.at(current) = m_pending;
        }
        m_editing = false;
        ++posts;
    }
    void cancel() override { m_editing = false; }
    std::string text(std::string_view field) const override { return value(field); }
    void setText(std::string_view field, std::string_view v) override { m_pending[std::string(field)] = v; }
    std::int32_t integer(std::string_view field) const override
    {
        const auto v = value(field);
        return v.empty() ? 0 : std::stoi(v);
    }
    void setInteger(std::string_view field, std::int32_t v) override { m_pending[std::string(field)] = std::to_string(v); }
    std::string memo(std::string_view field) const override { return value(field); }
    void setMemo(std::string_view field, std::string_view bytes) override { m_pending[std::string(field)] = bytes; }

private:
    std::string value(std::string_view field) const
    {
        const Row& row = m_editing ? m_pending : rows.at(current);
        const auto found = row.find(field);
        return found == row.end() ? std::string() : found->second;
    }
    Row m_pending;
    bool m_appending = false;
    bool m_editing = false;
};

} // namespace km::test
