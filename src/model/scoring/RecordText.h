// The text and byte fields of a candidate's report record: short texts
// held inside the record, and response bytes that either belong to the
// record or lie in a block its list owns.
#pragma once

#include "foundation/text/ItemArena.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace km {

// What the record's texts share in reading: each gives view(); the rest
// of a string's reading (comparisons, pieces, searches, printing) is
// made from it once here.
template <class Text>
class TTextReads {
public:
    operator std::string_view() const noexcept { return self().view(); }
    std::string str() const { return std::string(self().view()); }
    std::string substr(std::size_t from, std::size_t count = std::string::npos) const
    {
        return std::string(self().view().substr(from, count));
    }
    std::size_t find(std::string_view what, std::size_t from = 0) const noexcept
    {
        return self().view().find(what, from);
    }
    std::size_t find(char what, std::size_t from = 0) const noexcept { return self().view().find(what, from); }

    friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const Text& a, const char* b) noexcept { return a.view() == std::string_view(b); }
    friend bool operator==(const Text& a, const std::string& b) noexcept { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.view(); }

private:
    const Text& self() const noexcept { return static_cast<const Text&>(*this); }
};

// Moves `size` bytes, sizeof(Word) to twice that, as two words that may
// overlap, both loaded before either is stored.
template <class Word>
inline void moveHeadAndTail(char* to, const char* from, std::size_t size) noexcept
{
    Word head;
    Word tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + size - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + size - sizeof tail, &tail, sizeof tail);
}

// Moves `size` bytes that may overlap: a short text with a few loads
// before any store, without a call, a longer one by memmove.
inline void moveTextBytes(char* to, const char* from, std::size_t size) noexcept
{
    if (size > 16) {
        std::memmove(to, from, size);
    } else if (size >= 8) {
        moveHeadAndTail<std::uint64_t>(to, from, size);
    } else if (size >= 4) {
        moveHeadAndTail<std::uint32_t>(to, from, size);
    } else if (size > 0) {
        const char first = from[0];
        const char middle = from[size / 2];
        const char last = from[size - 1];
        to[0] = first;
        to[size / 2] = middle;
        to[size - 1] = last;
    }
}

// A text of up to `Room` bytes kept inside its owner, so that setting it
// never allocates; a longer text (set by hand, never by the calculation,
// which cuts its texts to their fields' widths) is kept whole on the heap,
// noted to OwningWatch. Reads as a std::string_view.
template <std::size_t Room>
class TShortText : public TTextReads<TShortText<Room>> {
    static_assert(Room < 255, "the length is kept in one byte");

public:
    // The longest text kept inside.
    static constexpr std::size_t kRoom = Room;

    TShortText() noexcept = default;
    TShortText(std::string_view text) { assign(text); }
    TShortText(const char* text) { assign(std::string_view(text)); }
    TShortText(const std::string& text) { assign(std::string_view(text)); }
    TShortText(const TShortText& other) { assign(other.view()); }
    TShortText(TShortText&& other) noexcept { take(other); }
    ~TShortText() = default;

    TShortText& operator=(const TShortText& other)
    {
        if (this != &other)
            assign(other.view());
        return *this;
    }
    TShortText& operator=(TShortText&& other) noexcept
    {
        if (this != &other)
            take(other);
        return *this;
    }
    TShortText& operator=(std::string_view text)
    {
        assign(text);
        return *this;
    }
    TShortText& operator=(const std::string& text) { return *this = std::string_view(text); }
    TShortText& operator=(const char* text) { return *this = std::string_view(text); }

    void assign(std::string_view text)
    {
        if (text.size() <= Room) {
            // The text may lie in this very object's bytes.
            moveTextBytes(m_bytes, text.data(), text.size());
            m_bytes[text.size()] = '\0';
            m_size = static_cast<std::uint8_t>(text.size());
            m_long.reset();
        } else {
            m_long = std::make_unique<std::string>(text);
            m_size = 0;
            OwningWatch::note();
        }
    }
    // The part of `text` from `from`, at most `count` bytes, as std::string's.
    void assign(std::string_view text, std::size_t from, std::size_t count) { assign(text.substr(from, count)); }
    void clear() noexcept
    {
        m_long.reset();
        m_size = 0;
        m_bytes[0] = '\0';
    }

    std::size_t size() const noexcept { return m_long ? m_long->size() : m_size; }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return m_long ? m_long->data() : m_bytes; }
    const char* c_str() const noexcept { return data(); }
    char* data() noexcept { return m_long ? m_long->data() : m_bytes; }
    char operator[](std::size_t at) const noexcept { return data()[at]; }
    char& operator[](std::size_t at) noexcept { return data()[at]; }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }

    std::string_view view() const noexcept { return {data(), size()}; }

    friend std::strong_ordering operator<=>(const TShortText& a, const TShortText& b) noexcept
    {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const TShortText& a, std::string_view b) noexcept
    {
        return a.view() <=> b;
    }
    friend std::string operator+(const TShortText& a, std::string_view b) { return a.str().append(b); }
    friend std::string operator+(std::string_view a, const TShortText& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const char* a, const TShortText& b) { return std::string(a).append(b.view()); }

private:
    void take(TShortText& other) noexcept
    {
        m_long = std::move(other.m_long);
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        m_size = other.m_size;
        other.clear();
        if (m_long)
            OwningWatch::note();
    }

    char m_bytes[Room + 1] = {};
    std::uint8_t m_size = 0;
    std::unique_ptr<std::string> m_long;
};

// A grade: one of the few texts grading gives, each kept once for the
// whole process and pointed at, so that grading a candidate stores a
// pointer and a copy shares the text. The texts kept are the grades of the
// schemes used and any set by hand; they are never given up.
class TGradeText : public TTextReads<TGradeText> {
public:
    TGradeText() noexcept = default;
    TGradeText(std::string_view text) : m_text(keep(text)) {}
    TGradeText(const char* text) : m_text(keep(text)) {}
    TGradeText(const std::string& text) : m_text(keep(text)) {}
    TGradeText& operator=(std::string_view text)
    {
        m_text = keep(text);
        return *this;
    }
    TGradeText& operator=(const std::string& text) { return *this = std::string_view(text); }
    TGradeText& operator=(const char* text) { return *this = std::string_view(text); }
    void clear() noexcept { m_text = nullptr; }

    std::size_t size() const noexcept { return m_text ? m_text->size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return m_text ? m_text->data() : ""; }
    char operator[](std::size_t at) const noexcept { return data()[at]; }
    std::string_view view() const noexcept { return m_text ? std::string_view(*m_text) : std::string_view(); }


private:
    // The kept text equal to `text`; none for an empty one.
    static const std::string* keep(std::string_view text);

    const std::string* m_text = nullptr;
};

// Response bytes: the record's own when set from a text (a record made by
// hand), or a view of bytes a list owns (a record the calculation made),
// which stay writable in place. Resizing or setting them makes them the
// record's own. A copy, and whatever they are moved into, owns its bytes,
// so that nothing outlives the list with a view of it. Bytes of their own
// are noted to OwningWatch as they are taken.
class TRecordBytes : public TTextReads<TRecordBytes> {
public:
    TRecordBytes() noexcept = default;
    TRecordBytes(std::string text) : m_own(std::make_unique<std::string>(std::move(text)))
    {
        sync();
        OwningWatch::note();
    }
    TRecordBytes(std::string_view text) { assign(text); }
    TRecordBytes(const char* text) { assign(text); }
    TRecordBytes(const TRecordBytes& other) { assign(other.view()); }
    TRecordBytes(TRecordBytes&& other) { take(other); }
    ~TRecordBytes() = default;

    TRecordBytes& operator=(const TRecordBytes& other)
    {
        if (this != &other)
            assign(other.view());
        return *this;
    }
    TRecordBytes& operator=(TRecordBytes&& other)
    {
        if (this != &other)
            take(other);
        return *this;
    }
    TRecordBytes& operator=(std::string&& text)
    {
        if (m_own) {
            *m_own = std::move(text);
        } else {
            m_own = std::make_unique<std::string>(std::move(text));
            OwningWatch::note();
        }
        sync();
        return *this;
    }
    TRecordBytes& operator=(const std::string& text) { return *this = std::string_view(text); }
    TRecordBytes& operator=(std::string_view text)
    {
        assign(text);
        return *this;
    }
    TRecordBytes& operator=(const char* text) { return *this = std::string_view(text); }

    // Views `size` bytes at `bytes`, which outlive the record and which no
    // other record views.
    void view(char* bytes, std::size_t size) noexcept
    {
        if (size == 0) {
            clear();
            return;
        }
        m_own.reset();
        m_data = bytes;
        m_size = size;
        m_viewing = true;
    }
    bool viewing() const noexcept { return m_viewing; }

    void assign(std::string_view text)
    {
        if (m_own) {
            m_own->assign(text); // the text may be these very bytes
        } else {
            m_own = std::make_unique<std::string>(text);
            OwningWatch::note();
        }
        sync();
    }
    void assign(std::string_view text, std::size_t from, std::size_t count) { assign(text.substr(from, count)); }
    void resize(std::size_t size, char fill = '\0')
    {
        own();
        m_own->resize(size, fill);
        sync();
    }
    void reserve(std::size_t size)
    {
        own();
        m_own->reserve(size);
        sync();
    }
    void clear() noexcept
    {
        if (m_own)
            m_own->clear();
        sync();
    }
    TRecordBytes& append(std::string_view text)
    {
        own();
        m_own->append(text);
        sync();
        return *this;
    }
    TRecordBytes& operator+=(std::string_view text) { return append(text); }
    TRecordBytes& operator+=(char c) { return append(std::string_view(&c, 1)); }
    void push_back(char c) { append(std::string_view(&c, 1)); }

    std::size_t size() const noexcept { return m_size; }
    std::size_t length() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    const char* data() const noexcept { return m_data; }
    char* data() noexcept { return m_data; }
    char operator[](std::size_t at) const noexcept { return m_data[at]; }
    char& operator[](std::size_t at) noexcept { return m_data[at]; }
    char at(std::size_t at) const { return view().at(at); }
    const char* begin() const noexcept { return m_data; }
    const char* end() const noexcept { return m_data + m_size; }
    char* begin() noexcept { return m_data; }
    char* end() noexcept { return m_data + m_size; }

    std::string_view view() const noexcept { return {m_data, m_size}; }


private:
    // What empty bytes of no text point at: never the record itself, so
    // that a record holds no pointer into itself and its bytes may be put
    // elsewhere whole.
    static char* noBytes() noexcept
    {
        static char none[1] = {};
        return none;
    }
    void sync() noexcept
    {
        m_viewing = false;
        m_data = m_own ? m_own->data() : noBytes();
        m_size = m_own ? m_own->size() : 0;
    }
    // Makes viewed bytes the record's own before they change size.
    void own()
    {
        if (m_viewing) {
            m_own = std::make_unique<std::string>(m_data, m_size);
            OwningWatch::note();
        } else if (!m_own) {
            m_own = std::make_unique<std::string>();
            OwningWatch::note();
        }
        sync();
    }
    void take(TRecordBytes& other)
    {
        if (other.m_viewing) {
            assign(other.view());
        } else {
            m_own = std::move(other.m_own);
            if (m_own)
                OwningWatch::note();
        }
        sync();
        other.m_own.reset();
        other.sync();
    }

    // The record's own bytes, as a text held apart: a text's short form
    // points into its owner, which the record's bytes must not.
    std::unique_ptr<std::string> m_own;
    char* m_data = noBytes();
    std::size_t m_size = 0;
    bool m_viewing = false;
};

} // namespace km
