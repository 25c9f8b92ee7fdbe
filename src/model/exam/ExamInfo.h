// One node of an exam tree (master exam, paper or sub-test) and its child list.
#pragma once

#include "model/exam/GradeScheme.h"
#include "model/sheet/ModelLimits.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TExamInfo;

// The children of one node. Adding an item makes the owning node its parent.
class TExamList {
public:
    explicit TExamList(TExamInfo* owner) noexcept : m_owner(owner) {}
    TExamList(const TExamList&) = delete;
    TExamList& operator=(const TExamList&) = delete;
    ~TExamList() { clear(); }

    TExamInfo* owner() const noexcept { return m_owner; }
    std::size_t size() const noexcept { return m_items.size(); }
    bool empty() const noexcept { return m_items.empty(); }

    TExamInfo& operator[](std::size_t index) const { return *m_items.at(index); }
    TExamInfo& back() const { return *m_items.back(); }

    // Appends (or inserts) a node; its Parent becomes the owning node.
    TExamInfo& add(std::unique_ptr<TExamInfo> item);
    TExamInfo& insert(std::size_t index, std::unique_ptr<TExamInfo> item);
    // Removes the node at index and hands it back without a parent.
    std::unique_ptr<TExamInfo> take(std::size_t index);
    // Frees every node, the last one first.
    void clear() noexcept;

    // Iteration over the nodes themselves.
    class const_iterator {
    public:
        using Base = std::vector<std::unique_ptr<TExamInfo>>::const_iterator;
        explicit const_iterator(Base it) : m_it(it) {}
        TExamInfo& operator*() const { return **m_it; }
        TExamInfo* operator->() const { return m_it->get(); }
        const_iterator& operator++() { ++m_it; return *this; }
        bool operator==(const const_iterator&) const = default;

    private:
        Base m_it;
    };
    const_iterator begin() const { return const_iterator(m_items.begin()); }
    const_iterator end() const { return const_iterator(m_items.end()); }

private:
    TExamInfo* m_owner;
    std::vector<std::unique_ptr<TExamInfo>> m_items;
};

// A node owns its children, its grade scheme and its question selection. It
// is neither copied nor moved (children point back at it); `clone` makes a
// deep copy.
class TExamInfo {
public:
    TExamInfo() = default;
    TExamInfo(const TExamInfo&) = delete;
    TExamInfo& operator=(const TExamInfo&) = delete;

    std::int32_t ExamId = 0;
    std::string DecodeFile;          // identifies the sheet; only the root's is used
    std::string ExamName;
    std::int32_t ParentId = 0;       // 0 for a root
    std::int32_t FirstResponse = 0;  // 1-based; 0 or less: non-contiguous selection
    std::int32_t ResponseCount = 0;
    std::int32_t CMOffset = 0;       // position after which the certainty block begins
    std::int32_t FirstQuestion = 0;
    std::int32_t QuestionCount = 0;
    std::string ColumnHeading;
    std::int16_t PaperNo = 0;        // 0 = not a paper node
    std::int16_t ExamPaper = 0;      // the paper in force (1-based)
    TExamList Children{this};
    TGradeScheme GradeScheme;
    std::uint8_t PartsPerQuestion = 1;
    float WeightedLow = 0;
    float WeightedHigh = 0;
    // Byte q-1 is 1 when question q belongs to a non-contiguous node.
    std::array<std::uint8_t, kMaxQuestions> Selection{};
    std::int32_t ExamNumber = 0;     // -1 = none
    double ExamDate = 0;             // 0 = none
    bool Locked = false;
    bool FromItemVault = false;
    std::uint8_t PercentStyle = 0;   // 0 weighted, 1 sum of papers' percentages, 2 their mean
    float MeanScore = 0;
    std::int32_t CandidatesScored = 0;
    std::int32_t ScoreIndex = 0;     // 1-based pre-order index, set by the calculation
    bool TakeFirstResponse = false;
    std::string Subject;             // at most 50 characters are stored
    TExamInfo* Parent = nullptr;

    void SetFirstQuestion(std::int32_t value) noexcept { FirstQuestion = value; }
    void SetNumQuestions(std::int32_t value) noexcept { QuestionCount = value; }

    bool isContiguous() const noexcept { return FirstResponse > 0; }
    bool isSelected(int question) const noexcept
    {
        return question >= 1 && question <= kMaxQuestions && Selection[static_cast<std::size_t>(question - 1)] != 0;
    }

    // A deep copy of this node and its subtree, without a parent.
    std::unique_ptr<TExamInfo> clone() const;
};

} // namespace km
