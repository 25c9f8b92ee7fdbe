// Texts kept end to end in one buffer read back one by one as they were put.
#include "model/sheet/TextList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace km;

namespace {

std::vector<std::string> manyTexts()
{
    std::vector<std::string> texts;
    // Lengths run through 0 to 22 and letters through 'a' to 'z', so every 23rd text is empty. As
    // 23 and 26 share no factor, a text that is not empty first comes again 598 places later.
    for (int i = 0; i < 5000; ++i)
        texts.push_back(std::string(static_cast<std::size_t>(i % 23), static_cast<char>('a' + i % 26)));
    return texts;
}

} // namespace

TEST(TextList, ReadsBackEachTextAsPut)
{
    // The text with a NUL inside is given its length, 8, since a plain literal would end at the
    // NUL and leave "nul".
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"", "", ""},
        {"", "middle", ""},
        {"\"quoted\"", "'single'", "emb\"ed\"ded", " blanks ", std::string("nul\0byte", 8)},
        manyTexts(), // grows its buffers many times over, unreserved
    };
    for (const auto& texts : cases) {
        SCOPED_TRACE(texts.size());
        TextList list;
        for (const auto& text : texts)
            list.push_back(text);
        ASSERT_EQ(list.size(), texts.size());
        EXPECT_EQ(list.empty(), texts.empty());
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(list[i], texts[i]) << i;
        EXPECT_TRUE(std::equal(list.begin(), list.end(), texts.begin(), texts.end()));
        // find stops at the first equal text, which may stand before i: texts[997] and texts[399]
        // are both eight times 'j'. So the text at the found place is compared, not the place.
        for (std::size_t i = 0; i < texts.size(); i += 997) {
            const auto found = std::find(list.begin(), list.end(), texts[i]);
            EXPECT_EQ(list[static_cast<std::size_t>(found - list.begin())], texts[i]);
        }
        // A miss must give end(), whose distance from begin() is the size, 0 for the empty list.
        EXPECT_EQ(std::find(list.begin(), list.end(), "absent") - list.begin(),
                  static_cast<std::ptrdiff_t>(texts.size()));
    }
}

TEST(TextList, EqualOnlyWithTheSameTextsInTheSamePlaces)
{
    EXPECT_EQ((TextList{"ab", "c"}), (TextList{"ab", "c"}));
    EXPECT_NE((TextList{"ab", "c"}), (TextList{"a", "bc"})); // same characters, split apart
    EXPECT_NE((TextList{"ab", ""}), (TextList{"ab"}));
    // One empty text holds no characters, yet it counts as an entry.
    EXPECT_NE((TextList{""}), TextList{});
    TextList built;
    built.push_back("<");
    built.push_back(">");
    EXPECT_EQ(built, (TextList{"<", ">"}));
}
