// A Help service that records the help contexts asked for.
#pragma once

#include "foundation/services/Help.h"

#include <vector>

namespace km::test {

class RecordingHelp final : public Help {
public:
    bool show(HelpContext context) override
    {
        shown.push_back(context);
        return answer;
    }

    std::vector<HelpContext> shown;
    bool answer = true; // whether a topic was found
};

} // namespace km::test
