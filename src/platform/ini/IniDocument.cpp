// Line model of an INI text and the profile rules that read and change it.
#include "platform/ini/IniDocument.h"

#include "platform/CaseBlind.h"

#include <algorithm>

namespace km::ini {

namespace {

bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\0';
}

std::string_view trim(std::string_view s) noexcept
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One pair of matching quotes around a value is not part of it.
std::string unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// A line break inside a written name or value would start a line of its own
// and so plant keys the caller never wrote.
std::string singleLine(std::string_view s)
{
    std::string out(s);
    std::replace(out.begin(), out.end(), '\r', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

} // namespace

IniDocument::Line IniDocument::classify(std::string raw)
{
    Line line;
    const std::string_view body = trim(raw);
    if (!body.empty() && body.front() == '[') {
        const auto close = body.find(']');
        line.kind = Line::Kind::Section;
        line.name = std::string(trim(body.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
    } else if (!body.empty() && body.front() != ';') {
        const auto eq = body.find('=');
        if (eq != std::string_view::npos && !trim(body.substr(0, eq)).empty()) {
            line.kind = Line::Kind::Pair;
            line.name = std::string(trim(body.substr(0, eq)));
            line.value = std::string(trim(body.substr(eq + 1)));
        }
    }
    line.raw = std::move(raw);
    return line;
}

IniDocument IniDocument::parse(std::string_view text)
{
    IniDocument doc;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(start, end - start);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        doc.m_lines.push_back(classify(std::string(raw)));
        start = end + 1;
    }
    return doc;
}

std::string IniDocument::text() const
{
    std::string out;
    for (const auto& line : m_lines) {
        out += line.raw;
        out += "\r\n";
    }
    return out;
}

std::optional<std::size_t> IniDocument::findSection(std::string_view section) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Line::Kind::Section && sameNameCaseBlind(m_lines[i].name, section))
            return i;
    return std::nullopt;
}

std::size_t IniDocument::sectionEnd(std::size_t header) const
{
    std::size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Kind::Section)
        ++i;
    return i;
}

std::optional<std::size_t> IniDocument::findKey(std::size_t header, std::string_view key) const
{
    const auto end = sectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i)
        if (m_lines[i].kind == Line::Kind::Pair && sameNameCaseBlind(m_lines[i].name, key))
            return i;
    return std::nullopt;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const
{
    const auto header = findSection(section);
    if (!header)
        return std::nullopt;
    const auto at = findKey(*header, key);
    if (!at)
        return std::nullopt;
    return unquote(m_lines[*at].value);
}

bool IniDocument::hasSection(std::string_view section) const
{
    return findSection(section).has_value();
}

std::vector<std::string> IniDocument::sections() const
{
    std::vector<std::string> names;
    for (const auto& line : m_lines)
        if (line.kind == Line::Kind::Section
            && std::none_of(names.begin(), names.end(), [&](const std::string& n) { return sameNameCaseBlind(n, line.name); }))
            names.push_back(line.name);
    return names;
}

std::vector<std::string> IniDocument::keys(std::string_view section) const
{
    std::vector<std::string> names;
    const auto header = findSection(section);
    if (!header)
        return names;
    const auto end = sectionEnd(*header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        const auto& line = m_lines[i];
        if (line.kind == Line::Kind::Pair
            && std::none_of(names.begin(), names.end(), [&](const std::string& n) { return sameNameCaseBlind(n, line.name); }))
            names.push_back(line.name);
    }
    return names;
}

std::vector<std::string> IniDocument::keyValues(std::string_view section) const
{
    std::vector<std::string> lines;
    for (const auto& key : keys(section))
        lines.push_back(key + "=" + value(section, key).value_or(std::string()));
    return lines;
}

void IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string name = singleLine(trim(key));
    const std::string text = singleLine(value);
    const std::string raw = name + "=" + text;
    auto header = findSection(section);
    if (!header) {
        if (!m_lines.empty() && !trim(m_lines.back().raw).empty())
            m_lines.push_back(classify(std::string()));
        m_lines.push_back(classify("[" + singleLine(trim(section)) + "]"));
        m_lines.push_back(classify(raw));
        return;
    }
    if (const auto at = findKey(*header, name)) {
        // The key keeps the spelling it has in the file.
        m_lines[*at] = classify(m_lines[*at].name + "=" + text);
        return;
    }
    // After the last line of the section that holds something, so the blank
    // line that separates it from the next section stays where it is.
    std::size_t insertAt = *header + 1;
    const auto end = sectionEnd(*header);
    for (std::size_t i = *header + 1; i < end; ++i)
        if (!trim(m_lines[i].raw).empty())
            insertAt = i + 1;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), classify(raw));
}

bool IniDocument::eraseSection(std::string_view section)
{
    const auto header = findSection(section);
    if (!header)
        return false;
    const auto end = sectionEnd(*header);
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*header), m_lines.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

bool IniDocument::deleteKey(std::string_view section, std::string_view key)
{
    const auto header = findSection(section);
    if (!header)
        return false;
    const auto at = findKey(*header, key);
    if (!at)
        return false;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*at));
    return true;
}

} // namespace km::ini
