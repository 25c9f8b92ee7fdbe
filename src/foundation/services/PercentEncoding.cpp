// Percent-encoding of texts placed into URLs.
#include "foundation/services/PercentEncoding.h"

namespace km {

// Escaping works byte by byte, so a multi-byte UTF-8 character comes out as one escape per byte.
std::string percentEncode(std::string_view text, std::string_view alsoKeep)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Unsigned, so the shift below gives an index from 0 to 15: byte 0xE9 yields "%E9".
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~' || alsoKeep.find(ch) != std::string_view::npos;
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

} // namespace km
