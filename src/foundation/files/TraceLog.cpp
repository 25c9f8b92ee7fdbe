// The trace log of the path macros, switched on by "/d FILE".
#include "foundation/files/TraceLog.h"

namespace km {

TraceLog::~TraceLog()
{
    close();
}

bool TraceLog::open(const std::filesystem::path& file)
{
    close();
    m_file.reset(std::fopen(file.c_str(), "w"));
    return on();
}

void TraceLog::close() noexcept
{
    m_file.reset();
}

void TraceLog::line(std::string_view text) noexcept
{
    if (!m_file)
        return;
    const bool written = std::fwrite(text.data(), 1, text.size(), m_file.get()) == text.size()
        && std::fputc('\n', m_file.get()) != EOF && std::fflush(m_file.get()) == 0;
    // The log must never break the operation it traces: the first failed
    // write switches it off.
    if (!written)
        close();
}

std::optional<std::filesystem::path> traceFileFromArguments(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] != "/d" && arguments[i] != "-d")
            continue;
        // The name is taken trimmed of blanks.
        const std::string& name = arguments[i + 1];
        const auto first = name.find_first_not_of(' ');
        if (first == std::string::npos)
            return std::nullopt;
        return std::filesystem::path(name.substr(first, name.find_last_not_of(' ') - first + 1));
    }
    return std::nullopt;
}

TraceLog& GlobalTraceLog()
{
    static TraceLog log;
    return log;
}

void StartTraceLog(const std::vector<std::string>& arguments)
{
    if (const auto file = traceFileFromArguments(arguments))
        GlobalTraceLog().open(*file);
}

} // namespace km
