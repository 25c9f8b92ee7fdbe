// How one line of an INI text is taken apart: the rules every read of a
// section or key follows. Inline, as they run for every line of a large file.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace km::ini::line {

[[gnu::always_inline]] inline bool isBlank(char c) noexcept
{
    // Most bytes are above the blank: one comparison rules them out.
    return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t' || c == '\r' || c == '\0');
}

[[gnu::always_inline]] inline std::string_view trim(std::string_view s) noexcept
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One pair of matching quotes around a value is not part of it.
[[gnu::always_inline]] inline std::string_view unquoted(std::string_view v) noexcept
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// The first `c` in `s`, or npos: sixteen bytes compared at a time where the
// processor can. Inline, as a call per line costs as much as the search.
[[gnu::always_inline]] inline std::size_t findByte(std::string_view s, char c) noexcept
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        if (const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted))))
            return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
#endif
    for (; i < s.size(); ++i)
        if (s[i] == c)
            return i;
    return std::string_view::npos;
}

// What a line is: a section header with its name, a key with its value
// (both trimmed, quotes kept), or anything else.
struct LineParts {
    enum class Kind { Other, Section, Pair } kind = Kind::Other;
    std::string_view name;
    std::string_view value;
};

[[gnu::always_inline]] inline LineParts partsOf(std::string_view raw) noexcept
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
    const auto eq = findByte(body, '=');
    if (eq == std::string_view::npos)
        return parts;
    // Views made in place: eq is inside the body.
    parts.name = trim(std::string_view(body.data(), eq));
    if (parts.name.empty())
        return parts;
    parts.kind = LineParts::Kind::Pair;
    parts.value = trim(std::string_view(body.data() + eq + 1, body.size() - eq - 1));
    return parts;
}

} // namespace km::ini::line
