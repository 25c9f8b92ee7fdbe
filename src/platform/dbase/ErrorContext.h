// The words that name a table, field and record in an error message, put
// together only when an error is raised.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace km::dbase {

// Either fixed text or a function that makes it. Reading a healthy row then
// costs no string for a message nobody sees. It refers to what it was made
// from, so it lives only as a parameter, within the caller's expression.
class ErrorContext {
public:
    ErrorContext(std::string_view text) noexcept : m_text(text) {}
    ErrorContext(const char* text) noexcept : m_text(text) {}
    ErrorContext(const std::string& text) noexcept : m_text(text) {}
    template <typename Make>
        requires(!std::convertible_to<const Make&, std::string_view> && std::is_invocable_r_v<std::string, const Make&>)
    ErrorContext(const Make& make) noexcept
        : m_make(&make), m_call([](const void* f) { return std::string((*static_cast<const Make*>(f))()); })
    {
    }

    std::string text() const { return m_call ? m_call(m_make) : std::string(m_text); }

private:
    std::string_view m_text;
    const void* m_make = nullptr;
    std::string (*m_call)(const void*) = nullptr;
};

} // namespace km::dbase
