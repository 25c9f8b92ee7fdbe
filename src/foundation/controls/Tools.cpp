// Text, number and buffer routines.
#include "foundation/controls/Tools.h"

#include "foundation/text/Numbers.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace km {
namespace {

// Small helpers for text, numbers, character buffers and font styles that keep no state between
// calls. The padding routines rely on RepeatChar giving an empty string for a zero or negative
// count, and the buffer routines limit their lengths to the span they are given. Both font style
// routines work from kStyleWords, so a style added there is written and read alike.
bool isBlankOrControl(char c)
{
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would count as
    // blanks and the bytes of UTF-8 letters would be trimmed away.
    return static_cast<unsigned char>(c) <= ' ';
}

struct StyleWord {
    TFontStyle style;
    std::string_view word;
};
// Written in this order; read wherever the word stands.
constexpr std::array<StyleWord, 4> kStyleWords{{
    {fsBold, "Bold;"},
    {fsUnderline, "Underline;"},
    {fsItalic, "Italic;"},
    {fsStrikeOut, "Strikeout;"},
}};

} // namespace

std::string TrimStr(std::string_view text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    // The test against last also ends the scan on text that is all blanks, which comes out empty.
    while (first < last && isBlankOrControl(text[first]))
        ++first;
    while (last > first && isBlankOrControl(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

std::string TrimLeftStr(std::string_view text)
{
    std::size_t first = 0;
    while (first < text.size() && isBlankOrControl(text[first]))
        ++first;
    return std::string(text.substr(first));
}

std::string RepeatChar(char ch, int count)
{
    return count > 0 ? std::string(static_cast<std::size_t>(count), ch) : std::string();
}

std::string Spaces(int count)
{
    return RepeatChar(' ', count);
}

std::string PadZeros(std::string_view text, int width)
{
    // "7" at width 2 needs one zero and gives "07"; "123" at width 2 asks for -1 zeros and so gets
    // none.
    return RepeatChar('0', width - static_cast<int>(text.size())) + std::string(text);
}

std::string PadRightChar(std::string_view text, int width, char ch)
{
    return std::string(text) + RepeatChar(ch, width - static_cast<int>(text.size()));
}

std::string IfThenStr(bool flag, std::string_view a, std::string_view b)
{
    return std::string(flag ? a : b);
}

int MinInt(int a, int b)
{
    return a < b ? a : b;
}

bool IsInRange(int value, int min, int max)
{
    return min <= value && value <= max;
}

bool IsIntStrInRange(std::string_view text, int min, int max)
{
    return isIntStrInRange(text, min, max);
}

bool IsFloatStr(std::string_view text)
{
    return isFloatStr(text);
}

void AddToSingle(float& a, float b)
{
    a = a + b;
}

float MaxSingle(float a, float b)
{
    // A comparison with NaN is false, so b is returned whenever either value is NaN.
    return a > b ? a : b;
}

float MinSingle(float a, float b)
{
    return a < b ? a : b;
}

float MaxOfSingles(std::span<const float> values)
{
    // This start value is also the result for an empty span, or when no value lies above it. NaN
    // values are passed over.
    float result = -1e9f;
    for (const float v : values)
        if (v > result)
            result = v;
    return result;
}

void StrToCharArray(std::string_view text, std::span<char> buffer, std::size_t maxLen)
{
    if (buffer.empty())
        return;
    // The minimum is taken before adding 1, so a huge maxLen cannot overflow. With maxLen 3 and a
    // buffer of 10, four places are cleared and the rest keep their contents.
    const std::size_t cleared = std::min(maxLen, buffer.size() - 1) + 1;
    std::fill_n(buffer.begin(), cleared, '\0');
    const std::size_t copied = std::min({text.size(), maxLen, buffer.size() - 1});
    std::copy_n(text.begin(), copied, buffer.begin());
}

std::string CharArrayToStr(std::span<const char> buffer, std::size_t count)
{
    return std::string(buffer.data(), std::min(count, buffer.size()));
}

void FillCharBuffer(std::span<char> buffer, std::size_t count, char ch)
{
    const std::size_t filled = std::min(count, buffer.size());
    std::fill_n(buffer.begin(), filled, ch);
    if (count < buffer.size())
        buffer[count] = '\0';
}

char StripResponseFlag(char ch)
{
    // For example, 0xC1 becomes 0x41, while a code below 0x80 is unchanged.
    return static_cast<char>(static_cast<unsigned char>(ch) & 0x7Fu);
}

std::string ReplaceChar(std::string_view text, char oldCh, char newCh)
{
    std::string result(text);
    if (oldCh != newCh)
        std::replace(result.begin(), result.end(), oldCh, newCh);
    return result;
}

std::string FontStylesToStr(TFontStyles styles)
{
    std::string text;
    // Words come out in table order, not bit order: fsItalic with fsUnderline gives
    // "Underline;Italic;".
    for (const auto& sw : kStyleWords)
        if (styles & sw.style)
            text += sw.word;
    return text;
}

TFontStyles StrToFontStyles(std::string_view text)
{
    TFontStyles styles = 0;
    for (const auto& sw : kStyleWords) {
        // The stored words carry their ";"; the word alone is what is looked for.
        const std::string_view word = sw.word.substr(0, sw.word.size() - 1);
        // A case-sensitive search anywhere in the text: order and separators do not matter,
        // "Boldface" would count as bold, and unknown words are ignored.
        if (text.find(word) != std::string_view::npos)
            styles |= sw.style;
    }
    return styles;
}

} // namespace km
