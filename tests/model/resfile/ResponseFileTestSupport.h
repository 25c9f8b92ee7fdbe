// Shared helpers of the response-file tests: content to save, field-by-field
// comparison of trees, and a message double that answers every box.
#pragma once

#include "foundation/services/MessageService.h"
#include "model/exam/ExamInfo.h"
#include "model/resfile/ResFile.h"
#include "model/resfile/ResponseFileSave.h"
#include "model/scoring/ScoringList.h"
#include "platform/dbase/Field.h"
#include "platform/dbase/Tag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace km::test {

// Answers every box with one answer and records the texts.
class AnsweringMessages final : public MessageService {
public:
    explicit AnsweringMessages(int answer = mrNo) : m_answer(answer) {}
    int show(MessageType, std::string_view text, MessageButtons, HelpContext help) override
    {
        texts.emplace_back(text);
        helps.push_back(help);
        return m_answer;
    }
    std::vector<std::string> texts;
    std::vector<HelpContext> helps;

private:
    int m_answer;
};

// A working table that only records what a save asks of it.
class RecordingTable final : public WorkingTable {
public:
    bool open = true;
    int deselects = 0, closes = 0, reopens = 0;
    bool isOpen() const override { return open; }
    void deselectAll() override { ++deselects; }
    void close() override
    {
        ++closes;
        open = false;
    }
    void reopen() override
    {
        ++reopens;
        open = true;
    }
};

// A root with two children, the second with a child of its own; distinctive
// values in every field, a grade scheme on the root.
namespace detail {

inline std::unique_ptr<TExamInfo> node(std::int32_t id, std::string name, std::int32_t first, std::int32_t count)
{
    auto n = std::make_unique<TExamInfo>();
    n->ExamId = id;
    n->DecodeFile = "TEST.dec";
    n->ExamName = std::move(name);
    n->FirstResponse = first;
    n->ResponseCount = count;
    n->FirstQuestion = first;
    n->QuestionCount = count;
    n->ColumnHeading = "Col " + std::to_string(id);
    n->PartsPerQuestion = 1;
    n->WeightedLow = 0.5f;
    n->WeightedHigh = 99.25f;
    n->ExamNumber = 4711;
    n->ExamDate = 45123.5;
    n->Locked = true;
    n->TakeFirstResponse = true;
    n->FromItemVault = true;
    n->PercentStyle = 2;
    n->Subject = "Subject \xe9 " + std::to_string(id);
    n->Selection[static_cast<std::size_t>(id)] = 1;
    n->Selection[2399] = 1;
    return n;
}

} // namespace detail

inline std::unique_ptr<TExamInfo> sampleTree()
{
    auto root = detail::node(100, "Master", 1, 60);
    root->GradeScheme.SchemeId = 77;
    root->GradeScheme.SchemeName = "Letters";
    root->GradeScheme.Selector = 2;
    root->GradeScheme.ExpressionType = 1;
    root->GradeScheme.Grades[0] = "A";
    root->GradeScheme.Values[0] = "70";
    root->GradeScheme.Grades[29] = "F";
    root->GradeScheme.Values[29] = "0";
    auto first = detail::node(101, "Paper 1", 1, 20);
    first->PaperNo = 1;
    auto second = detail::node(102, "Paper 2", 21, 40);
    second->PaperNo = 2;
    second->Children.add(detail::node(103, "Section", 21, 40));
    root->Children.add(std::move(first));
    root->Children.add(std::move(second));
    return root;
}

inline ScoringList sampleScoring(std::size_t questions)
{
    TScoringHeader header;
    header.PaperCount = 1;
    header.Papers[0].Style = kStyleSingleAnswer;
    header.Papers[0].QuestionCount = static_cast<std::uint16_t>(questions);
    header.Papers[0].FirstQuestion = 1;
    header.Papers[0].FirstResponse = 1;
    header.Papers[0].Parts = 5;
    header.Papers[0].CorrectScore = 2;
    header.Papers[0].IncorrectScore = -0.5f;
    std::vector<TQuestionScoring> records(questions);
    for (std::size_t i = 0; i < questions; ++i) {
        records[i].ItemCount = 5;
        records[i].Values[1 + i % 5] = 2.0f;
        records[i].ItemNumber = static_cast<std::int32_t>(1000 + i);
    }
    ScoringList list;
    list.assign(header, records);
    return list;
}

inline FileState sampleState()
{
    return {.rangeFixed = 1, .firstQuestionNumber = 41, .examNumber = -5, .changeFlags = 0x1b, .reserved = 0xa5};
}

inline void expectSameNode(const TExamInfo& e, const TExamInfo& a)
{
    SCOPED_TRACE(e.ExamName);
    EXPECT_EQ(a.ExamId, e.ExamId);
    EXPECT_EQ(a.DecodeFile, e.DecodeFile);
    EXPECT_EQ(a.ExamName, e.ExamName);
    EXPECT_EQ(a.FirstResponse, e.FirstResponse);
    EXPECT_EQ(a.ResponseCount, e.ResponseCount);
    EXPECT_EQ(a.FirstQuestion, e.FirstQuestion);
    EXPECT_EQ(a.ColumnHeading, e.ColumnHeading);
    EXPECT_EQ(a.ParentId, e.ParentId);
    EXPECT_EQ(a.PaperNo, e.PaperNo);
    EXPECT_EQ(a.PartsPerQuestion, e.PartsPerQuestion);
    EXPECT_EQ(a.WeightedLow, e.WeightedLow);
    EXPECT_EQ(a.WeightedHigh, e.WeightedHigh);
    EXPECT_EQ(a.Selection, e.Selection);
    EXPECT_EQ(a.ExamNumber, e.ExamNumber);
    EXPECT_EQ(a.ExamDate, e.ExamDate);
    EXPECT_EQ(a.Locked, e.Locked);
    EXPECT_EQ(a.TakeFirstResponse, e.TakeFirstResponse);
    EXPECT_EQ(a.FromItemVault, e.FromItemVault);
    EXPECT_EQ(a.PercentStyle, e.PercentStyle);
    EXPECT_EQ(a.Subject, e.Subject);
    EXPECT_EQ(a.GradeScheme, e.GradeScheme);
    EXPECT_EQ(a.Children.size(), e.Children.size());
}

inline void expectSameTree(const TExamInfo& e, const TExamInfo& a)
{
    expectSameNode(e, a);
    for (std::size_t i = 0; i < std::min(e.Children.size(), a.Children.size()); ++i)
        expectSameTree(e.Children[i], a.Children[i]);
}

// Tag definitions as an index file gives them back: names and expressions
// are stored in capitals and matched case-blind, and a primary tag is kept
// as a unique one (the index file knows no other kind that refuses keys).
inline std::vector<dbase::TagDef> storedTags(std::vector<dbase::TagDef> tags)
{
    for (auto& tag : tags) {
        tag.name = dbase::upperName(tag.name);
        tag.expression = dbase::upperName(tag.expression);
        tag.unique = tag.refusesDuplicates();
        tag.primary = false;
    }
    return tags;
}

} // namespace km::test
