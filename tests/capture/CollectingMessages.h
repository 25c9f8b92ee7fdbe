// A message service that answers every box alike and keeps the texts, for
// runs where which boxes come is the thing measured (mutation runs).
#pragma once

#include "foundation/services/MessageService.h"

#include <string>
#include <vector>

namespace km::test {

class CollectingMessages final : public MessageService {
public:
    explicit CollectingMessages(int answer = mrOk) : m_answer(answer) {}
    int show(MessageType, std::string_view text, MessageButtons, HelpContext) override
    {
        m_texts.emplace_back(text);
        return m_answer;
    }
    const std::vector<std::string>& texts() const noexcept { return m_texts; }
    void clear() { m_texts.clear(); }

private:
    int m_answer;
    std::vector<std::string> m_texts;
};

} // namespace km::test
