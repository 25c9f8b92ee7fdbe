// The user's regional settings, for user-facing texts and exports only.
// Stored numbers and dates never use them (see Numbers.h).
#pragma once

#include <string>
#include <string_view>

namespace km {

class RegionalSettings {
public:
    virtual ~RegionalSettings() = default;
    virtual std::string decimalSeparator() const = 0;
    virtual std::string listSeparator() const = 0;
    // In the classic pattern letters: d, dd day; m, mm month; yy, yyyy year
    // ("dd/mm/yyyy").
    virtual std::string shortDateFormat() const = 0;
};

// Fixed values, by default those of English (United Kingdom).
class FixedRegionalSettings final : public RegionalSettings {
public:
    FixedRegionalSettings(std::string decimal = ".", std::string list = ",", std::string shortDate = "dd/mm/yyyy")
        : m_decimal(std::move(decimal)), m_list(std::move(list)), m_shortDate(std::move(shortDate))
    {
    }
    std::string decimalSeparator() const override { return m_decimal; }
    std::string listSeparator() const override { return m_list; }
    std::string shortDateFormat() const override { return m_shortDate; }

private:
    std::string m_decimal;
    std::string m_list;
    std::string m_shortDate;
};

// The user's locale as the environment names it (LC_ALL, LC_NUMERIC, LC_TIME,
// LANG), read without touching the process's C locale. The list separator is
// ";" where the decimal separator is ",", else ",".
class SystemRegionalSettings final : public RegionalSettings {
public:
    SystemRegionalSettings();
    std::string decimalSeparator() const override { return m_decimal; }
    std::string listSeparator() const override { return m_list; }
    std::string shortDateFormat() const override { return m_shortDate; }

private:
    std::string m_decimal;
    std::string m_list;
    std::string m_shortDate;
};

// The process-wide settings the program uses (read once).
const RegionalSettings& systemRegionalSettings();

// A strftime date pattern ("%d.%m.%Y", "%m/%d/%y") in the classic letters
// ("dd.mm.yyyy", "mm/dd/yy"); unknown conversions are dropped.
std::string classicDatePattern(std::string_view strftimePattern);

// A date in a classic pattern: d, dd, m, mm, yy, yyyy; other characters copied.
std::string formatDate(std::string_view pattern, int year, int month, int day);

} // namespace km
