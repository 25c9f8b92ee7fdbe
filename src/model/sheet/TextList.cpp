// Texts kept end to end in one buffer.
#include "model/sheet/TextList.h"

#include <iterator>
#include <stdexcept>

namespace km {

// Builds a list from given texts, reserves its two buffers and raises the error for too much text.
static_assert(std::forward_iterator<TextList::const_iterator>);

TextList::TextList(std::initializer_list<std::string_view> texts)
{
    // The lengths are added up first so that each buffer is reserved once, before any text goes
    // in.
    std::size_t bytes = 0;
    for (const auto text : texts)
        bytes += text.size();
    reserve(texts.size(), bytes);
    for (const auto text : texts)
        push_back(text);
}

void TextList::reserve(std::size_t count, std::size_t bytes)
{
    m_ends.reserve(count);
    m_text.reserve(bytes);
}

void TextList::failTooLong()
{
    throw std::length_error("A list of texts cannot hold more than 4 GB");
}

} // namespace km
