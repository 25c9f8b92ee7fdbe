// The user's decimal separator, list separator and short date format.
#include "foundation/services/RegionalSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <memory>

namespace km {

namespace {

// Reads the environment's separators and date layout once, and turns dates into text. The
// constructor starts from fixed defaults and replaces a value only when its locale category names
// a real locale. The system's strftime date pattern passes through classicDatePattern into letter
// form, which is the form formatDate reads to write out a date.
struct FreeLocale {
    void operator()(locale_t locale) const noexcept { ::freelocale(locale); }
};

// A null name counts as no locale, so the defaults stay.
bool isCOrPosix(const char* name)
{
    return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

} // namespace

SystemRegionalSettings::SystemRegionalSettings() : m_decimal("."), m_list(","), m_shortDate("dd/mm/yyyy")
{
    // The locale the environment names, without changing the process's own.
    locale_t raw = ::newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!raw)
        return;
    // Frees the locale when the constructor ends, also if a string assignment throws; `raw` stays
    // usable until then.
    const std::unique_ptr<std::remove_pointer_t<locale_t>, FreeLocale> locale(raw);
    // Without a locale of their own, users get the program's British defaults.
    if (!isCOrPosix(::nl_langinfo_l(NL_LOCALE_NAME(LC_NUMERIC), raw))) {
        const char* radix = ::nl_langinfo_l(RADIXCHAR, raw);
        if (radix && *radix)
            m_decimal = radix;
        // Depends on the decimal separator just set, so it must follow it.
        m_list = m_decimal == "," ? ";" : ",";
    }
    if (!isCOrPosix(::nl_langinfo_l(NL_LOCALE_NAME(LC_TIME), raw))) {
        const std::string pattern = classicDatePattern(::nl_langinfo_l(D_FMT, raw));
        if (!pattern.empty())
            m_shortDate = pattern;
    }
}

const RegionalSettings& systemRegionalSettings()
{
    // Built on the first call; later changes to the environment are not seen.
    static const SystemRegionalSettings settings;
    return settings;
}

std::string classicDatePattern(std::string_view strftimePattern)
{
    std::string out;
    for (std::size_t i = 0; i < strftimePattern.size(); ++i) {
        const char c = strftimePattern[i];
        // A "%" at the very end has no conversion and is copied as it stands.
        if (c != '%' || i + 1 == strftimePattern.size()) {
            out += c;
            continue;
        }
        char conversion = strftimePattern[++i];
        bool unpadded = false;
        // Flags and modifiers: "%-d" (no padding), "%Ey", "%Od".
        while ((conversion == '-' || conversion == '_' || conversion == '0' || conversion == 'E' || conversion == 'O')
               && i + 1 < strftimePattern.size()) {
            // "%-d" sets this and moves on to "d", giving "d" rather than "dd".
            unpadded = unpadded || conversion == '-';
            conversion = strftimePattern[++i];
        }
        // Only the conversion is dropped, not the text around it: "%a %d" gives " dd" with its
        // leading space.
        switch (conversion) {
        case 'd': out += unpadded ? "d" : "dd"; break;
        case 'e': out += "d"; break;
        case 'm': out += unpadded ? "m" : "mm"; break;
        case 'y': out += "yy"; break;
        case 'Y': out += "yyyy"; break;
        case 'D': out += "mm/dd/yy"; break;
        case 'F': out += "yyyy-mm-dd"; break;
        case '%': out += '%'; break;
        default: break; // weekday names and the like have no classic letter here
        }
    }
    return out;
}

std::string formatDate(std::string_view pattern, int year, int month, int day)
{
    auto number = [](int value, std::size_t width) {
        std::string text = std::to_string(value);
        if (text.size() < width)
            text.insert(0, width - text.size(), '0');
        return text;
    };
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        // Folds case for comparing only; other characters are copied from the pattern unchanged.
        const char c = static_cast<char>(pattern[i] | 0x20);
        std::size_t run = 1;
        while (i + run < pattern.size() && static_cast<char>(pattern[i + run] | 0x20) == c && (c == 'd' || c == 'm' || c == 'y'))
            ++run;
        // Run length picks the form: for 2024, "yy" gives "24" and "yyy" or longer gives "2024".
        if (c == 'd')
            out += number(day, run >= 2 ? 2 : 1);
        else if (c == 'm')
            out += number(month, run >= 2 ? 2 : 1);
        else if (c == 'y')
            out += run <= 2 ? number(((year % 100) + 100) % 100, 2) : number(year, 4);
        else
            out.append(pattern.substr(i, run));
        i += run;
    }
    return out;
}

} // namespace km
