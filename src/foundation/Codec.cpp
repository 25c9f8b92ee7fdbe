// Windows-1252 <-> UTF-8 through glibc iconv, keeping every stored byte.
#include "foundation/Codec.h"

#include "platform/Error.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace km {

namespace {

struct IconvClose {
    void operator()(iconv_t handle) const noexcept { ::iconv_close(handle); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvClose>;

IconvHandle openConverter(const char* to, const char* from)
{
    iconv_t handle = ::iconv_open(to, from);
    if (handle == reinterpret_cast<iconv_t>(-1))
        throw Error(std::string("The text conversion from ") + from + " to " + to + " is not available");
    return IconvHandle(handle);
}

// One converter per thread and direction, reset before each use.
iconv_t converter(bool toUtf8)
{
    thread_local IconvHandle fromCp1252 = openConverter("UTF-8", "WINDOWS-1252");
    thread_local IconvHandle toCp1252 = openConverter("WINDOWS-1252", "UTF-8");
    iconv_t handle = toUtf8 ? fromCp1252.get() : toCp1252.get();
    ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    return handle;
}

// The bytes Windows-1252 leaves undefined; they stand for U+0081 ... U+009D.
bool isUndefinedCp1252Byte(unsigned char byte)
{
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

bool isAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Converts as much as iconv can into `out`; returns false at a sequence it
// refuses (input then points at it), true when all input is consumed.
bool convertRun(iconv_t handle, const char*& input, std::size_t& left, std::string& out)
{
    char buffer[1024];
    while (left > 0) {
        char* inPtr = const_cast<char*>(input);
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = ::iconv(handle, &inPtr, &left, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        input = inPtr;
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG)
            return false;
    }
    return true;
}

// The length of the UTF-8 sequence at the start of `text`, or 0 when it is
// not a valid one (bad lead byte, missing or bad continuation bytes).
std::size_t utf8SequenceLength(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    if (lead < 0x80)
        length = 1;
    else if (lead >= 0xC2 && lead < 0xE0)
        length = 2;
    else if (lead >= 0xE0 && lead < 0xF0)
        length = 3;
    else if (lead >= 0xF0 && lead < 0xF5)
        length = 4;
    if (length == 0 || length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 0;
    return length;
}

std::optional<std::string> fromUtf8(std::string_view utf8, bool exact)
{
    if (isAscii(utf8))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    iconv_t handle = converter(false);
    const char* input = utf8.data();
    std::size_t left = utf8.size();
    while (!convertRun(handle, input, left, out)) {
        const std::string_view rest(input, left);
        const std::size_t length = utf8SequenceLength(rest);
        const auto lead = static_cast<unsigned char>(rest[0]);
        if (length == 2 && lead == 0xC2 && isUndefinedCp1252Byte(static_cast<unsigned char>(rest[1]))) {
            out += rest[1]; // U+0081 ... U+009D: the undefined byte itself
        } else if (exact) {
            return std::nullopt;
        } else {
            out += '?';
        }
        const std::size_t skip = length == 0 ? 1 : length;
        input += skip;
        left -= skip;
        ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

} // namespace

std::string cp1252ToUtf8(std::string_view stored)
{
    if (isAscii(stored))
        return std::string(stored);
    std::string out;
    out.reserve(stored.size() + stored.size() / 2);
    iconv_t handle = converter(true);
    const char* input = stored.data();
    std::size_t left = stored.size();
    while (!convertRun(handle, input, left, out)) {
        // Only the undefined bytes are refused; they become U+0081 ... U+009D.
        const auto byte = static_cast<unsigned char>(*input);
        if (isUndefinedCp1252Byte(byte)) {
            out += static_cast<char>(0xC2);
            out += static_cast<char>(byte);
        } else {
            out += "\xEF\xBF\xBD"; // U+FFFD; glibc refuses no other byte
        }
        ++input;
        --left;
        ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

std::string utf8ToCp1252(std::string_view utf8)
{
    return *fromUtf8(utf8, false);
}

std::optional<std::string> utf8ToCp1252Exact(std::string_view utf8)
{
    return fromUtf8(utf8, true);
}

} // namespace km
