// The tips of the tip of the day: one tip a line of the tips file, the text
// "\r\n" inside a line standing for a line break.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace km {

class TipSource {
public:
    // Picks an index in 0..count-1; by default uniform, seeded from the clock.
    using Picker = std::function<std::size_t(std::size_t count)>;

    explicit TipSource(Picker picker = {});

    // A different name forgets the tips loaded from the previous one.
    void SetTipsFile(const std::filesystem::path& fileName);
    const std::filesystem::path& TipsFile() const noexcept { return m_fileName; }

    // One tip with its line breaks, loading the file on first use (a file
    // that cannot be read gives no tips); nullopt when there is none.
    std::optional<std::string> RandomTip();

private:
    Picker m_picker;
    std::filesystem::path m_fileName;
    std::vector<std::string> m_tips;
    bool m_loaded = false;
};

} // namespace km
