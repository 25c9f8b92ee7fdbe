// Line model of an INI text and the profile rules that read and change it.
#include "platform/ini/IniDocument.h"

#include "platform/CaseBlind.h"
#include "platform/Error.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace km::ini {

namespace {

char foldAscii(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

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

// What a line is: a section header with its name, a key with its value
// (both trimmed, quotes kept), or anything else.
struct LineParts {
    enum class Kind { Other, Section, Pair } kind = Kind::Other;
    std::string_view name;
    std::string_view value;
};

LineParts partsOf(std::string_view raw) noexcept
{
    LineParts parts;
    const std::string_view body = trim(raw);
    if (body.empty() || body.front() == ';')
        return parts;
    if (body.front() == '[') {
        const auto close = body.find(']');
        parts.kind = LineParts::Kind::Section;
        parts.name = trim(body.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return parts;
    }
    const auto eq = body.find('=');
    if (eq == std::string_view::npos)
        return parts;
    parts.name = trim(body.substr(0, eq));
    if (parts.name.empty())
        return parts;
    parts.kind = LineParts::Kind::Pair;
    parts.value = trim(body.substr(eq + 1));
    return parts;
}

std::uint32_t nameHash(std::string_view name) noexcept
{
    std::uint32_t h = 2166136261u; // FNV-1a over the folded bytes
    for (const char c : name) {
        h ^= static_cast<unsigned char>(foldAscii(c));
        h *= 16777619u;
    }
    return h;
}

} // namespace

template <class NameAt>
std::optional<std::uint32_t> IniDocument::NameIndex::find(std::string_view name, std::uint32_t hash,
                                                          const NameAt& nameAt) const
{
    if (m_slots.empty())
        return std::nullopt;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = m_slots[i];
        if (slot == 0)
            return std::nullopt;
        if (sameNameCaseBlind(nameAt(slot - 1), name))
            return slot - 1;
    }
}

template <class NameAt>
void IniDocument::NameIndex::add(std::string_view name, std::uint32_t hash, std::uint32_t position,
                                 const NameAt& nameAt)
{
    if (2 * (m_used + 1) > m_slots.size())
        grow(nameAt);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        std::uint32_t& slot = m_slots[i];
        if (slot == 0) {
            slot = position + 1;
            ++m_used;
            return;
        }
        if (sameNameCaseBlind(nameAt(slot - 1), name))
            return; // the first one of the name stays
    }
}

template <class NameAt>
void IniDocument::NameIndex::grow(const NameAt& nameAt)
{
    std::vector<std::uint32_t> old(std::max<std::size_t>(16, m_slots.size() * 2));
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const std::uint32_t slot : old) {
        if (slot == 0)
            continue;
        std::size_t i = nameHash(nameAt(slot - 1)) & mask;
        while (m_slots[i] != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

void IniDocument::NameIndex::reserve(std::size_t count)
{
    if (m_used == 0 && m_slots.size() < 2 * count)
        m_slots.assign(std::bit_ceil(2 * count), 0);
}

void IniDocument::NameIndex::clear() noexcept
{
    m_slots.clear();
    m_used = 0;
}

IniDocument::IniDocument() : m_sections(1) {}

std::string_view IniDocument::nameAt(std::uint32_t line) const noexcept
{
    return partsOf(view(m_lines[line])).name;
}

bool IniDocument::isPair(std::uint32_t line) const noexcept
{
    return partsOf(view(m_lines[line])).kind == LineParts::Kind::Pair;
}

IniDocument::Line IniDocument::addLine(std::string_view raw)
{
    const std::size_t at = m_borrowed.size() + m_text.size();
    if (raw.size() > std::numeric_limits<std::uint32_t>::max() - at)
        throw Error("The settings text is too large to edit");
    const Span span{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(raw.size())};
    m_text += raw;
    return span;
}

// Puts a line at place `at` of the section's body; the sections after it move
// down by one line (their keys are indexed relative to their body).
void IniDocument::insertLine(std::uint32_t section, std::uint32_t at, const Line& line)
{
    Section& s = m_sections[section];
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(s.body + at), line);
    ++s.end;
    for (auto i = section + 1; i < m_sections.size(); ++i) {
        ++m_sections[i].begin;
        ++m_sections[i].body;
        ++m_sections[i].end;
    }
}

void IniDocument::addToSectionIndex(std::uint32_t ordinal)
{
    const auto name = nameAt(m_sections[ordinal].begin);
    m_sectionIndex.add(name, nameHash(name), ordinal,
                       [this](std::uint32_t at) { return nameAt(m_sections[at].begin); });
}

void IniDocument::indexKeys(Section& section, std::size_t pairs)
{
    section.keys.clear();
    section.keys.reserve(pairs);
    const auto nameOf = [&](std::uint32_t at) { return nameAt(section.body + at); };
    for (auto i = section.body; i < section.end; ++i) {
        const auto parts = partsOf(view(m_lines[i]));
        if (parts.kind == LineParts::Kind::Pair)
            section.keys.add(parts.name, nameHash(parts.name), i - section.body, nameOf);
    }
}

IniDocument IniDocument::parse(std::string_view text)
{
    IniDocument doc;
    doc.m_text.assign(text);
    doc.readLines(doc.m_text);
    return doc;
}

IniDocument IniDocument::parseInPlace(std::string_view text)
{
    IniDocument doc;
    doc.m_borrowed = text;
    doc.readLines(text);
    return doc;
}

void IniDocument::readLines(std::string_view text)
{
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw Error("The settings text is too large to read");
    const char* const base = text.data();
    const std::size_t size = text.size();
    m_lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t start = 0;
    std::size_t pairs = 0; // in the section being read
    while (start < size) {
        // The line ends at the first CR or LF; a CR LF pair is one break.
        const void* lf = std::memchr(base + start, '\n', size - start);
        std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - base) : size;
        if (const void* cr = std::memchr(base + start, '\r', end - start))
            end = static_cast<std::size_t>(static_cast<const char*>(cr) - base);
        std::size_t next = end + 1;
        if (end < size && base[end] == '\r' && next < size && base[next] == '\n')
            ++next;
        const auto kind = partsOf({base + start, end - start}).kind;
        const auto at = static_cast<std::uint32_t>(m_lines.size());
        m_lines.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)});
        if (kind == LineParts::Kind::Section) {
            // The keys of the section before are indexed once its size is known.
            m_sections.back().end = at;
            indexKeys(m_sections.back(), pairs);
            pairs = 0;
            m_sections.push_back({at, at + 1, at + 1, {}});
            addToSectionIndex(static_cast<std::uint32_t>(m_sections.size() - 1));
        } else if (kind == LineParts::Kind::Pair) {
            ++pairs;
        }
        start = next;
    }
    m_sections.back().end = static_cast<std::uint32_t>(m_lines.size());
    indexKeys(m_sections.back(), pairs);
}

std::string IniDocument::text() const
{
    std::string out;
    out.reserve(m_borrowed.size() + m_text.size() + 2 * m_lines.size());
    for (const auto& line : m_lines) {
        out += view(line);
        out += "\r\n";
    }
    return out;
}

bool IniDocument::empty() const noexcept
{
    return m_lines.empty();
}

std::optional<std::uint32_t> IniDocument::findSection(std::string_view trimmedName) const
{
    return m_sectionIndex.find(trimmedName, nameHash(trimmedName),
                               [this](std::uint32_t at) { return nameAt(m_sections[at].begin); });
}

std::optional<std::uint32_t> IniDocument::findKey(const Section& section, std::string_view trimmedName) const
{
    const auto at = section.keys.find(trimmedName, nameHash(trimmedName),
                                      [&](std::uint32_t i) { return nameAt(section.body + i); });
    if (!at)
        return std::nullopt;
    return section.body + *at;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const
{
    const auto ordinal = findSection(trim(section));
    if (!ordinal)
        return std::nullopt;
    const auto at = findKey(m_sections[*ordinal], trim(key));
    if (!at)
        return std::nullopt;
    return unquote(partsOf(view(m_lines[*at])).value);
}

bool IniDocument::hasSection(std::string_view section) const
{
    return findSection(trim(section)).has_value();
}

std::vector<std::string> IniDocument::sections() const
{
    std::vector<std::string> names;
    for (std::uint32_t i = 1; i < m_sections.size(); ++i) {
        const auto name = nameAt(m_sections[i].begin);
        if (findSection(name) == i)
            names.emplace_back(name);
    }
    return names;
}

std::vector<std::string> IniDocument::keys(std::string_view section) const
{
    std::vector<std::string> names;
    const auto ordinal = findSection(trim(section));
    if (!ordinal)
        return names;
    const Section& found = m_sections[*ordinal];
    for (auto i = found.body; i < found.end; ++i)
        if (isPair(i) && findKey(found, nameAt(i)) == i)
            names.emplace_back(nameAt(i));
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
    const auto ordinal = findSection(trim(section));
    if (!ordinal) {
        // A blank line before the new section, unless the text ends in one.
        if (!m_lines.empty() && !trim(view(m_lines.back())).empty()) {
            m_lines.push_back(addLine({}));
            ++m_sections.back().end;
        }
        const auto at = static_cast<std::uint32_t>(m_lines.size());
        // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about
        // "[" + string + "]".
        std::string header(1, '[');
        header += singleLine(trim(section));
        header += ']';
        m_lines.push_back(addLine(header));
        m_lines.push_back(addLine(name + "=" + text));
        m_sections.push_back({at, at + 1, at + 2, {}});
        addToSectionIndex(static_cast<std::uint32_t>(m_sections.size() - 1));
        indexKeys(m_sections.back(), 1);
        return;
    }
    Section& found = m_sections[*ordinal];
    if (const auto at = findKey(found, trim(name))) {
        // The key keeps the spelling it has in the file.
        const std::string spelling(nameAt(*at));
        m_lines[*at] = addLine(spelling + "=" + text);
        return;
    }
    // After the last line of the section that holds something, so the blank
    // line that separates it from the next section stays where it is. Only
    // blank lines follow that place, so no indexed key moves.
    auto insertAt = found.end;
    while (insertAt > found.body && trim(view(m_lines[insertAt - 1])).empty())
        --insertAt;
    const auto place = insertAt - found.body;
    insertLine(*ordinal, place, addLine(name + "=" + text));
    found.keys.add(name, nameHash(name), place, [&](std::uint32_t i) { return nameAt(found.body + i); });
}

bool IniDocument::eraseSection(std::string_view section)
{
    const auto ordinal = findSection(trim(section));
    if (!ordinal)
        return false;
    const Section gone = std::move(m_sections[*ordinal]);
    const auto count = gone.end - gone.begin;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(gone.begin),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(gone.end));
    m_sections.erase(m_sections.begin() + static_cast<std::ptrdiff_t>(*ordinal));
    for (auto i = *ordinal; i < m_sections.size(); ++i) {
        m_sections[i].begin -= count;
        m_sections[i].body -= count;
        m_sections[i].end -= count;
    }
    m_sectionIndex.clear();
    for (std::uint32_t i = 1; i < m_sections.size(); ++i)
        addToSectionIndex(i);
    return true;
}

bool IniDocument::deleteKey(std::string_view section, std::string_view key)
{
    const auto ordinal = findSection(trim(section));
    if (!ordinal)
        return false;
    Section& found = m_sections[*ordinal];
    const auto at = findKey(found, trim(key));
    if (!at)
        return false;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*at));
    --found.end;
    for (auto i = *ordinal + 1; i < m_sections.size(); ++i) {
        --m_sections[i].begin;
        --m_sections[i].body;
        --m_sections[i].end;
    }
    indexKeys(found, found.end - found.body); // a later line of the same key now counts
    return true;
}

} // namespace km::ini
