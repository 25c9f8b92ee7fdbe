// Doubles of what sheet acceptance asks: the editor window and the overwrite
// question answered from a script, and the seek by number over the table
// held in memory.
#pragma once

#include "workspace/intake/Accept.h"
#include "workspace/editor/EditorFixtures.h"
#include "workspace/editor/ResponseInfo.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace km::test {

// Answers the editor and the overwrite dialog in order; every call is
// recorded, and a call without a scripted answer fails the test.
class ScriptedPrompter final : public AcceptPrompter {
public:
    std::deque<int> reviews;     // mrOk saves through the editor's OK
    std::deque<int> overwrites;
    std::vector<std::string> calls;

    int reviewSheet(CandidateEditorModel& model, const std::function<bool()>& save) override
    {
        calls.push_back("review " + model.candNo);
        if (reviews.empty()) {
            ADD_FAILURE() << "the editor was shown for " << model.candNo << " without a scripted answer";
            return mrCancel;
        }
        const int answer = reviews.front();
        reviews.pop_front();
        if (answer == mrOk && !save())
            return mrCancel;
        return answer;
    }
    int askOverwrite(const std::string& candNo) override
    {
        calls.push_back("overwrite " + candNo);
        if (overwrites.empty()) {
            ADD_FAILURE() << "the overwrite question came without a scripted answer";
            return mrNo;
        }
        const int answer = overwrites.front();
        overwrites.pop_front();
        return answer;
    }
    void viewExisting(int paper) override { calls.push_back("view paper " + std::to_string(paper)); }
};

class MemorySeek final : public CandidateSeek {
public:
    explicit MemorySeek(MemoryStore& store) : m_store(store) {}
    bool gotoCandidate(std::string_view candNo) override
    {
        for (std::size_t i = 0; i < m_store.rows.size(); ++i)
            if (m_store.rows[i]["CandNo"] == candNo) {
                m_store.current = i;
                return true;
            }
        return false;
    }

private:
    MemoryStore& m_store;
};

} // namespace km::test
