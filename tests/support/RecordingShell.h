// A Shell that records what it was asked to open and starts nothing.
#pragma once

#include "foundation/services/Shell.h"

#include <string>
#include <vector>

namespace km::test {

class RecordingShell final : public Shell {
public:
    bool open(std::string_view target) override
    {
        opened.emplace_back(target);
        return answer;
    }

    std::vector<std::string> opened;
    bool answer = true; // what open() reports
};

} // namespace km::test
