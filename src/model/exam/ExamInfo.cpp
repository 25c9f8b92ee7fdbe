// The exam node's child list and deep copy.
#include "model/exam/ExamInfo.h"

#include <stdexcept>

namespace km {

// Maintains the ownership and parent links of an exam tree. Nodes enter a list through insert,
// which sets Parent to the list's owner, and leave through take, which clears it, so the back
// pointer matches the owning list. Cloning rebuilds a subtree through the same add path.
TExamInfo& TExamList::add(std::unique_ptr<TExamInfo> item)
{
    return insert(m_items.size(), std::move(item));
}

// Both checks come before any change, so a rejected call leaves the list untouched. An index equal
// to the size appends.
TExamInfo& TExamList::insert(std::size_t index, std::unique_ptr<TExamInfo> item)
{
    if (!item)
        throw std::invalid_argument("TExamList: no node to add");
    if (index > m_items.size())
        throw std::out_of_range("TExamList: insert position past the end");
    item->Parent = m_owner;
    auto& added = **m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    return added;
}

std::unique_ptr<TExamInfo> TExamList::take(std::size_t index)
{
    if (index >= m_items.size())
        throw std::out_of_range("TExamList: no node at that index");
    auto item = std::move(m_items[index]);
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    item->Parent = nullptr;
    return item;
}

// Popping one at a time fixes the order of destruction, which vector::clear does not promise.
void TExamList::clear() noexcept
{
    while (!m_items.empty())
        m_items.pop_back();
}

// Fields are copied by hand, so a new field must be added here too. Parent is left null on the top
// copy, while add points each cloned child at its new parent.
std::unique_ptr<TExamInfo> TExamInfo::clone() const
{
    auto copy = std::make_unique<TExamInfo>();
    copy->ExamId = ExamId;
    copy->DecodeFile = DecodeFile;
    copy->ExamName = ExamName;
    copy->ParentId = ParentId;
    copy->FirstResponse = FirstResponse;
    copy->ResponseCount = ResponseCount;
    copy->CMOffset = CMOffset;
    copy->FirstQuestion = FirstQuestion;
    copy->QuestionCount = QuestionCount;
    copy->ColumnHeading = ColumnHeading;
    copy->PaperNo = PaperNo;
    copy->ExamPaper = ExamPaper;
    copy->GradeScheme = GradeScheme;
    copy->PartsPerQuestion = PartsPerQuestion;
    copy->WeightedLow = WeightedLow;
    copy->WeightedHigh = WeightedHigh;
    copy->Selection = Selection;
    copy->ExamNumber = ExamNumber;
    copy->ExamDate = ExamDate;
    copy->Locked = Locked;
    copy->FromItemVault = FromItemVault;
    copy->PercentStyle = PercentStyle;
    copy->MeanScore = MeanScore;
    copy->CandidatesScored = CandidatesScored;
    copy->ScoreIndex = ScoreIndex;
    copy->TakeFirstResponse = TakeFirstResponse;
    copy->Subject = Subject;
    for (const auto& child : Children)
        copy->Children.add(child.clone());
    return copy;
}

} // namespace km
