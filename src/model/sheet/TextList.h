// A list of texts kept end to end in one buffer, for the coded lists of a
// sheet: a list of 32767 values costs two allocations, not one per value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class TextList {
public:
    // Texts are given as views into the list: they last until it changes.
    class const_iterator {
    public:
        // A text is given by value, so by the older rules this is only an
        // input iterator; it is a forward one by the newer.
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        std::string_view operator*() const noexcept { return (*m_list)[m_at]; }
        const_iterator& operator++() noexcept
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) noexcept
        {
            auto was = *this;
            ++m_at;
            return was;
        }
        bool operator==(const const_iterator& other) const noexcept { return m_at == other.m_at; }
        // The place of a text found by a search from begin().
        difference_type operator-(const const_iterator& other) const noexcept
        {
            return static_cast<difference_type>(m_at) - static_cast<difference_type>(other.m_at);
        }

    private:
        friend class TextList;
        const_iterator(const TextList* list, std::size_t at) noexcept : m_list(list), m_at(at) {}
        const TextList* m_list = nullptr;
        std::size_t m_at = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;
    using size_type = std::size_t;

    TextList() = default;
    TextList(std::initializer_list<std::string_view> texts);

    std::size_t size() const noexcept { return m_ends.size(); }
    bool empty() const noexcept { return m_ends.empty(); }
    std::string_view operator[](std::size_t at) const noexcept
    {
        const std::uint32_t begin = at == 0 ? 0 : m_ends[at - 1];
        return std::string_view(m_text).substr(begin, m_ends[at] - begin);
    }
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, size()}; }

    // Room for `count` texts of `bytes` characters together.
    void reserve(std::size_t count, std::size_t bytes);
    // Throws std::length_error past 4 GB of text. Inline: a long list is
    // filled a text at a time.
    [[gnu::always_inline]] void push_back(std::string_view text)
    {
        if (text.size() > kMaxBytes - m_text.size())
            failTooLong();
        m_text.append(text.data(), text.size());
        m_ends.push_back(static_cast<std::uint32_t>(m_text.size()));
    }

    bool operator==(const TextList& other) const noexcept
    {
        return m_ends == other.m_ends && m_text == other.m_text;
    }

private:
    static constexpr std::size_t kMaxBytes = 0xFFFFFFFFu;
    [[noreturn]] static void failTooLong();

    std::string m_text;
    std::vector<std::uint32_t> m_ends; // where each text ends in m_text
};

} // namespace km
