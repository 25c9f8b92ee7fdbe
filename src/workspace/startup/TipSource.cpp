// Tips are stored 8-bit text like every file of the program; the dialog
// converts at the window's edge.
#include "workspace/startup/TipSource.h"

#include <chrono>
#include <fstream>
#include <random>

namespace km {
namespace {

std::vector<std::string> readTips(const std::filesystem::path& fileName)
{
    std::vector<std::string> tips;
    std::ifstream in(fileName, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        tips.push_back(line);
    }
    return tips;
}

std::string withLineBreaks(std::string_view tip)
{
    constexpr std::string_view kBreak = "\\r\\n";
    std::string text;
    for (auto at = tip.find(kBreak); at != std::string_view::npos; at = tip.find(kBreak)) {
        text.append(tip.substr(0, at)).push_back('\n');
        tip.remove_prefix(at + kBreak.size());
    }
    return text.append(tip);
}

std::size_t pickFromClock(std::size_t count)
{
    // Seeded again on every pick, so the same tip may well come twice.
    std::mt19937 random(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
}

} // namespace

TipSource::TipSource(Picker picker) : m_picker(picker ? std::move(picker) : Picker(pickFromClock)) {}

void TipSource::SetTipsFile(const std::filesystem::path& fileName)
{
    if (fileName == m_fileName)
        return;
    m_fileName = fileName;
    m_tips.clear();
    m_loaded = false;
}

std::optional<std::string> TipSource::RandomTip()
{
    if (!m_loaded) {
        m_tips = m_fileName.empty() ? std::vector<std::string>{} : readTips(m_fileName);
        m_loaded = true;
    }
    if (m_tips.empty())
        return std::nullopt;
    return withLineBreaks(m_tips[std::min(m_picker(m_tips.size()), m_tips.size() - 1)]);
}

} // namespace km
