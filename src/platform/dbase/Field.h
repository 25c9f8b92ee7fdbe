// Field definitions of a dBase table and the typed values stored in them.
#pragma once

#include "platform/CaseBlind.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace km::dbase {

// The type letter of a field descriptor. Float ('F') reads like Numeric.
// The last four are dBase 7 types that tables made by other tools carry
// (an ID column is often autoincrement): they are read, never created here.
enum class FieldType : char {
    Character = 'C',
    Numeric = 'N',
    Float = 'F',
    Logical = 'L',
    Date = 'D',
    Integer = 'I',
    Memo = 'M',
    BinaryMemo = 'B',
    Autoincrement = '+',   // a long stored as Integer, numbered by the writer
    Timestamp = '@',       // two longs: Julian day and milliseconds of the day
    Double = 'O',          // 8 bytes, a double ordered like Integer
    Ole = 'G',             // an OLE object in the memo file, pointed to as Memo
};

// One column: name (at most 31 characters in dBase 7, 10 in older levels),
// type, width in bytes and decimals (Numeric only). `offset` is the position
// in the record, after the deletion flag; the table fills it in.
struct FieldDef {
    std::string name;
    FieldType type = FieldType::Character;
    std::uint8_t length = 0;
    std::uint8_t decimals = 0;
    std::size_t offset = 0;

    static FieldDef character(std::string name, std::uint8_t length);
    static FieldDef numeric(std::string name, std::uint8_t length, std::uint8_t decimals = 0);
    static FieldDef logical(std::string name);
    static FieldDef date(std::string name);
    static FieldDef integer(std::string name);
    static FieldDef memo(std::string name);
    static FieldDef binary(std::string name);

    bool isMemo() const noexcept
    {
        return type == FieldType::Memo || type == FieldType::BinaryMemo || type == FieldType::Ole;
    }
    // A 32-bit integer field: Integer, or Autoincrement stored the same way.
    bool isInteger() const noexcept { return type == FieldType::Integer || type == FieldType::Autoincrement; }
};

using Date = std::chrono::year_month_day;

// A typed value for the bulk operations (set in all rows, update and count
// where a field equals a value). Made through the named factories, so a text
// literal never turns into a Boolean by accident.
class Value {
public:
    struct Blank {
        bool operator==(const Blank&) const = default;
    };
    using Variant = std::variant<Blank, std::string, double, std::int32_t, bool, Date>;

    static Value blank() { return Value(); }
    static Value text(std::string_view text) { return make<std::string>(text); }
    static Value number(double value) { return make<double>(value); }
    static Value integer(std::int32_t value) { return make<std::int32_t>(value); }
    static Value logical(bool value) { return make<bool>(value); }
    static Value date(Date value) { return make<Date>(value); }

    const Variant& get() const noexcept { return m_value; }
    bool isBlank() const noexcept { return std::holds_alternative<Blank>(m_value); }
    bool operator==(const Value&) const = default;

private:
    Value() = default;
    template <typename T, typename Arg>
    static Value make(Arg&& arg)
    {
        Value v;
        v.m_value.template emplace<T>(std::forward<Arg>(arg));
        return v;
    }
    Variant m_value;
};

// Field, tag and table names compare with sameNameCaseBlind (CaseBlind.h).
std::string upperName(std::string_view name);

} // namespace km::dbase
