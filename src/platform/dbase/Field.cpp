// Field definition factories and name spelling.
#include "platform/dbase/Field.h"

#include <algorithm>

namespace km::dbase {

// Builds column definitions and upper-cases names. The caller chooses the width only for Character
// and Numeric; the other factories fix it, such as 8 for a date's YYYYMMDD digits. The offset
// stays 0 until the table sets it, and no argument is checked here.
FieldDef FieldDef::character(std::string name, std::uint8_t length)
{
    return {std::move(name), FieldType::Character, length, 0, 0};
}

FieldDef FieldDef::numeric(std::string name, std::uint8_t length, std::uint8_t decimals)
{
    return {std::move(name), FieldType::Numeric, length, decimals, 0};
}

FieldDef FieldDef::logical(std::string name)
{
    return {std::move(name), FieldType::Logical, 1, 0, 0};
}

FieldDef FieldDef::date(std::string name)
{
    return {std::move(name), FieldType::Date, 8, 0, 0};
}

FieldDef FieldDef::integer(std::string name)
{
    return {std::move(name), FieldType::Integer, 4, 0, 0};
}

// Ten characters hold the largest 32-bit block number, 4294967295, as decimal text.
FieldDef FieldDef::memo(std::string name)
{
    return {std::move(name), FieldType::Memo, 10, 0, 0};
}

FieldDef FieldDef::binary(std::string name)
{
    return {std::move(name), FieldType::BinaryMemo, 10, 0, 0};
}

namespace {
// Changes ASCII letters only, whatever the locale.
char upper(char c) noexcept
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
} // namespace

std::string upperName(std::string_view name)
{
    std::string out(name);
    std::transform(out.begin(), out.end(), out.begin(), upper);
    return out;
}

} // namespace km::dbase
