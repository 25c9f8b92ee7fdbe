// Small text, number and buffer routines shared by the whole program.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace km {

// Text without blanks and control characters (codes up to 32) at both ends,
// or at the start only.
std::string TrimStr(std::string_view text);
std::string TrimLeftStr(std::string_view text);

std::string RepeatChar(char ch, int count);
std::string Spaces(int count);
// "0" characters in front up to `width`; a longer text unchanged.
std::string PadZeros(std::string_view text, int width);
// `ch` appended up to `width`; a longer text unchanged.
std::string PadRightChar(std::string_view text, int width, char ch);
std::string IfThenStr(bool flag, std::string_view a, std::string_view b);

int MinInt(int a, int b);
bool IsInRange(int value, int min, int max);
// A whole integer (leading blanks, optional sign, decimal digits or "$" and
// hexadecimal digits, nothing after) lying in [min, max]; see Numbers.h.
bool IsIntStrInRange(std::string_view text, int min, int max);
// A whole floating-point number with "." as decimal point, whatever the locale.
bool IsFloatStr(std::string_view text);

void AddToSingle(float& a, float b);
// The larger (smaller) of the two; the second when they are equal.
float MaxSingle(float a, float b);
float MinSingle(float a, float b);
// The largest value, starting from -1e9.
float MaxOfSingles(std::span<const float> values);

// Sets the first maxLen + 1 characters of the buffer to NUL, then copies up to
// maxLen characters of the text, so a NUL follows them. Nothing is ever
// written past the buffer's end: a short buffer keeps its last place for the NUL.
void StrToCharArray(std::string_view text, std::span<char> buffer, std::size_t maxLen);
// The first `count` characters of the buffer (at most its length), NULs included.
std::string CharArrayToStr(std::span<const char> buffer, std::size_t count);
// `count` copies of `ch`, then a NUL at position `count`; within the buffer
// only (a buffer exactly `count` long gets no closing NUL).
void FillCharBuffer(std::span<char> buffer, std::size_t count, char ch);

// The response code without its bit 7 (the flag of a code changed by hand).
char StripResponseFlag(char ch);
std::string ReplaceChar(std::string_view text, char oldCh, char newCh);

// Font styles as the settings file keeps them: "Bold;Underline;Italic;Strikeout;".
enum TFontStyle : unsigned { fsBold = 1u, fsItalic = 2u, fsUnderline = 4u, fsStrikeOut = 8u };
using TFontStyles = unsigned;

std::string FontStylesToStr(TFontStyles styles);
TFontStyles StrToFontStyles(std::string_view text);

} // namespace km
