// Line model of an INI text and the profile rules that read and change it.
#include "platform/ini/IniDocument.h"

#include "platform/CaseBlind.h"
#include "platform/Error.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace km::ini {

using line::isBlank;
using line::LineParts;
using line::partsOf;
using line::trim;
using line::unquoted;

namespace {

// A line break inside a written name or value would start a line of its own
// and so plant keys the caller never wrote.
std::string singleLine(std::string_view s)
{
    std::string out(s);
    std::replace(out.begin(), out.end(), '\r', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

// Names are hashed eight bytes at a time with bit 5 of every byte set, which
// folds ASCII letters to one case; other bytes change too, but alike in any
// two names that are equal apart from case, so those always hash alike.
std::uint32_t nameHash(std::string_view name) noexcept
{
    constexpr std::uint64_t fold = 0x2020202020202020ull;
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = name.size() * multiplier;
    const char* p = name.data();
    std::size_t left = name.size();
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        h = (h ^ (word | fold)) * multiplier;
    }
    if (left > 0) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < left; ++i)
            word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        h = (h ^ (word | fold)) * multiplier;
    }
    // A multiply carries changes only towards the high bits: mix them back
    // down, or names differing only near their end would share low bits.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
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
        const Slot slot = m_slots[i];
        if (slot.position == 0)
            return std::nullopt;
        if (slot.hash == hash && sameNameCaseBlind(nameAt(slot.position - 1), name))
            return slot.position - 1;
    }
}

template <class NameAt>
void IniDocument::NameIndex::add(std::uint32_t hash, std::uint32_t position, const NameAt& nameAt)
{
    if (2 * (m_used + 1) > m_slots.size())
        grow();
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.position == 0) {
            slot = {position + 1, hash};
            ++m_used;
            return;
        }
        if (slot.hash == hash && sameNameCaseBlind(nameAt(slot.position - 1), nameAt(position)))
            return; // the first one of the name stays
    }
}

void IniDocument::NameIndex::grow()
{
    std::vector<Slot> old(std::max<std::size_t>(16, m_slots.size() * 2));
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot slot : old) {
        if (slot.position == 0)
            continue;
        std::size_t i = slot.hash & mask;
        while (m_slots[i].position != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

void IniDocument::NameIndex::reserve(std::size_t count)
{
    if (m_used == 0 && m_slots.size() < 2 * count)
        m_slots.assign(std::bit_ceil(2 * count), Slot{});
}

void IniDocument::NameIndex::prefetch(std::uint32_t hash) const noexcept
{
    if (!m_slots.empty())
        __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)], 1);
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
    m_sectionIndex.add(nameHash(nameAt(m_sections[ordinal].begin)), ordinal,
                       [this](std::uint32_t at) { return nameAt(m_sections[at].begin); });
}

void IniDocument::indexKeys(const Section& section) const
{
    // Each line is taken apart once: the keys wait with their hashes until
    // their number is known, then go into an index of the size they need.
    struct Pending {
        std::uint32_t hash;
        std::uint32_t place;
    };
    std::vector<Pending> pending;
    for (auto i = section.body; i < section.end; ++i) {
        const auto parts = partsOf(view(m_lines[i]));
        if (parts.kind == LineParts::Kind::Pair)
            pending.push_back({nameHash(parts.name), i - section.body});
    }
    section.keys.clear();
    section.keys.reserve(pending.size());
    const auto nameOf = [&](std::uint32_t at) { return nameAt(section.body + at); };
    // The slots are reached in no order: ask for them a few keys ahead.
    constexpr std::size_t ahead = 8;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (i + ahead < pending.size())
            section.keys.prefetch(pending[i + ahead].hash);
        section.keys.add(pending[i].hash, pending[i].place, nameOf);
    }
    section.indexed = true;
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

namespace {

// Calls `onBreak(at)` for every CR and LF of the text, in order: sixteen
// bytes compared at a time where the processor can, not byte by byte.
template <class OnBreak>
[[gnu::always_inline]] inline void forEachBreak(const char* base, std::size_t size, OnBreak&& onBreak)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const auto breaks = [&](std::size_t at) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr))));
    };
    for (; i + 32 <= size; i += 32) {
        std::uint32_t mask = breaks(i) | (breaks(i + 16) << 16);
        for (; mask != 0; mask &= mask - 1)
            onBreak(i + static_cast<std::size_t>(std::countr_zero(mask)));
    }
#endif
    for (; i < size; ++i)
        if (base[i] == '\n' || base[i] == '\r')
            onBreak(i);
}

} // namespace

void IniDocument::readLines(std::string_view text)
{
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw Error("The settings text is too large to read");
    const char* const base = text.data();
    const std::size_t size = text.size();
    // Room for lines of 24 bytes on average, which a long file's lines seldom
    // fall below, so the list is rarely moved while it grows.
    m_lines.reserve(m_lines.size() + size / 24 + 1);
    // Only section headers are told apart here; keys are taken apart when
    // their section is first looked into.
    const auto addLine = [&](std::size_t start, std::size_t end) {
        const auto at = static_cast<std::uint32_t>(m_lines.size());
        m_lines.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)});
        std::size_t first = start;
        while (first < end && isBlank(base[first]))
            ++first;
        if (first < end && base[first] == '[') {
            m_sections.back().end = at;
            m_sections.push_back({at, at + 1, at + 1, {}, false});
            addToSectionIndex(static_cast<std::uint32_t>(m_sections.size() - 1));
        }
    };
    // A line ends at CR, LF or a CR LF pair, which is one break.
    std::size_t start = 0;
    forEachBreak(base, size, [&](std::size_t at) {
        if (at < start)
            return; // the LF of a CR LF pair
        addLine(start, at);
        start = at + 1;
        if (base[at] == '\r' && start < size && base[start] == '\n')
            ++start;
    });
    if (start < size)
        addLine(start, size);
    m_sections.back().end = static_cast<std::uint32_t>(m_lines.size());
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
    if (!section.indexed)
        indexKeys(section);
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
    return std::string(unquoted(partsOf(view(m_lines[*at])).value));
}

std::pair<std::uint32_t, std::uint32_t> IniDocument::sectionBody(std::string_view section) const
{
    const auto ordinal = findSection(trim(section));
    if (!ordinal)
        return {0, 0};
    return {m_sections[*ordinal].body, m_sections[*ordinal].end};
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
        m_sections.push_back({at, at + 1, at + 2, {}, false});
        addToSectionIndex(static_cast<std::uint32_t>(m_sections.size() - 1));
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
    // findKey above has indexed the section.
    found.keys.add(nameHash(name), place, [&](std::uint32_t i) { return nameAt(found.body + i); });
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
    found.indexed = false; // a later line of the same key now counts
    return true;
}

} // namespace km::ini
