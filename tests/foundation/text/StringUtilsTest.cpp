// Owning string lists, string-list files with their error box, and the error-details boxes.
#include "foundation/text/StringUtils.h"

#include "foundation/services/RegionalSettings.h"
#include "platform/Error.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace km {
namespace {

using test::ScriptedMessages;

// Writes its id to a shared vector when destroyed, so the tests can see both that an object was
// freed and in which order. It keeps only a reference, so the vector must outlive every object.
struct Tracked {
    explicit Tracked(std::vector<int>& freed, int id) : m_freed(freed), m_id(id) {}
    ~Tracked() { m_freed.push_back(m_id); }
    std::vector<int>& m_freed;
    int m_id;
};

TEST(TObjectStringList, FreesTheObjectsOfDeletedAndClearedLines)
{
    std::vector<int> freed;
    {
        // The list lives in an inner block so that its destructor runs before the last check,
        // while the vector it reports to still exists.
        TObjectStringList<Tracked> list;
        for (int i = 0; i < 4; ++i)
            list.Add("line" + std::to_string(i), std::make_unique<Tracked>(freed, i));
        list.Add("no object");
        // Deleting frees the object at once and moves later lines down together with their
        // objects: line2 and object 2 are then at index 1, and the line without an object is at
        // index 3.
        list.Delete(1);
        EXPECT_EQ(freed, std::vector<int>{1});
        ASSERT_EQ(list.Count(), 4u);
        EXPECT_EQ(list.Strings(1), "line2");
        EXPECT_EQ(list.Objects(1)->m_id, 2);
        EXPECT_EQ(list.Objects(3), nullptr);
        list.Clear();
        // Clearing frees the remaining objects in list order, 0, 2, 3, after the 1 already freed.
        // The line without an object adds nothing.
        EXPECT_EQ(freed, (std::vector<int>{1, 0, 2, 3}));
        list.Add("kept", std::make_unique<Tracked>(freed, 9));
    }
    EXPECT_EQ(freed.back(), 9); // the destructor clears too
}

TEST(ShowErrorDetails, AsksForTheDetailsOnlyWhenThereIsAnException)
{
    const FileIoError error("/x/y.RES", "open", ENOENT);
    {
        ScriptedMessages messages;
        // The first box adds the question to the caller's text, and Yes leads to a second box with
        // the exception's class name and message.
        messages.expect(MessageType::Error, "Bad thing\r\n\r\nDo you want to see the details of this problem ?", mrYes)
            .expect(MessageType::Error, "Exception km::FileIoError.\r\nCannot open /x/y.RES", mrOk);
        ShowErrorDetails(messages, "Bad thing", &error, 1234);
        ASSERT_EQ(messages.shown().size(), 2u);
        EXPECT_EQ(messages.shown()[0].help, 1234);
        EXPECT_EQ(messages.shown()[0].buttons, (MessageButtons{MessageButton::Yes, MessageButton::No}));
        // The message expected for the details box is given without its final point, which is
        // checked here.
        EXPECT_EQ(messages.shown()[1].text.back(), '.');
    }
    {
        ScriptedMessages messages;
        // Only one answer is scripted, since No ends the exchange without the details.
        messages.expect(MessageType::Error, "Bad thing", mrNo);
        ShowErrorDetails(messages, "Bad thing", &error, 1234);
    }
    {
        ScriptedMessages messages;
        messages.expect(MessageType::Error, "Plain", mrOk);
        // Without an exception there is nothing to ask: the text stays as given, OK is the only
        // button, and the help number passed in is replaced by 0.
        ShowErrorDetails(messages, "Plain", nullptr, 1234);
        EXPECT_EQ(messages.shown()[0].text, "Plain");
        EXPECT_EQ(messages.shown()[0].buttons, MessageButtons{MessageButton::OK});
        EXPECT_EQ(messages.shown()[0].help, 0);
    }
}

TEST(ShowErrorOnce, AsksOnceAndThenHonoursTheAnswer)
{
    const Error error("disk");
    {
        // First error of a series: the error, then the question; the answer is kept.
        ScriptedMessages messages;
        // The No only declines the details of this error. The Yes to the second question is the
        // answer that is kept for the series.
        messages.expect(MessageType::Error, "Write failed", mrNo)
            .expect(MessageType::Error, "Do you want to ignore subsequent errors like this?", mrYes);
        // The caller owns this state between calls: 0 means not asked yet, mrYes means ignore
        // later errors, and mrNo means show them without asking again.
        int answer = 0;
        ShowErrorOnce(messages, answer, "Write failed", &error, 0);
        EXPECT_EQ(answer, mrYes);
    }
    {
        ScriptedMessages messages; // ignoring: nothing shown
        int answer = mrYes;
        ShowErrorOnce(messages, answer, "Write failed", &error, 0);
        EXPECT_TRUE(messages.shown().empty());
    }
    {
        ScriptedMessages messages; // not ignoring: shown, not asked again
        messages.expect(MessageType::Error, "Write failed", mrNo);
        int answer = mrNo;
        ShowErrorOnce(messages, answer, "Write failed", &error, 0);
        EXPECT_EQ(answer, mrNo);
    }
}

TEST(LoadStringsFromFile, ReadsEveryKindOfLineBreak)
{
    test::TempRoot root;
    ScriptedMessages messages;
    // CR LF, a lone LF and a lone CR each count as one break, so the doubled CR LF leaves one
    // empty line. The last line needs no break, and its byte 0xE9, which is not valid UTF-8 here,
    // is kept unchanged.
    const auto file = root.write("a.txt", std::string_view("one\r\ntwo\nthree\rfour\r\n\r\nlast\xE9"));
    // The old content shows that loading replaces the lines instead of adding to them.
    std::vector<std::string> lines{"old"};
    ASSERT_TRUE(LoadStringsFromFile(messages, lines, file));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "last\xE9"}));

    // The leading byte order mark marks the text as UTF-8. It is removed and the two bytes C3 AF
    // become the single byte EF. The closing line break does not produce an extra empty line.
    const auto utf8 = root.write("b.txt", std::string_view("\xEF\xBB\xBFna\xC3\xAFve\r\n"));
    ASSERT_TRUE(LoadStringsFromFile(messages, lines, utf8));
    EXPECT_EQ(lines, std::vector<std::string>{"na\xEFve"});
}

TEST(LoadStringsFromFile, ShowsTheStandardBoxWhenTheFileCannotBeOpened)
{
    test::TempRoot root;
    // A missing file and a directory must fail alike, with the same box.
    for (const auto& name : {root / "missing.txt", root.path()}) {
        ScriptedMessages messages;
        messages.expect(MessageType::Error,
                        "Error opening '" + name.string() +
                            "'. \r\nPlease check if the file is not already opened by another application.\r\n\r\n"
                            "Do you want to see the details of this problem ?",
                        mrNo);
        // On failure the caller's lines stay as they were, so a failed load loses nothing.
        std::vector<std::string> lines{"kept"};
        EXPECT_FALSE(LoadStringsFromFile(messages, lines, name));
        EXPECT_EQ(lines, std::vector<std::string>{"kept"});
        EXPECT_EQ(messages.shown().at(0).help, 0);
    }
}

TEST(ReadTextFileLines, ReadsLikeLoadStringsAndRaisesWhatItCannotRead)
{
    test::TempRoot root;
    const auto utf8 = root.write("b.txt", std::string_view("\xEF\xBB\xBFna\xC3\xAFve\r\nend"));
    // The bytes are read by the same rules as LoadStringsFromFile, but failures reach the caller
    // as FileIoError instead of a box, for a directory as well as for a missing file.
    EXPECT_EQ(ReadTextFileLines(utf8), (std::vector<std::string>{"na\xEFve", "end"}));
    EXPECT_THROW(ReadTextFileLines(root / "missing.txt"), FileIoError);
    EXPECT_THROW(ReadTextFileLines(root.path()), FileIoError);
}

TEST(SaveStringsToFile, WritesCrLfLinesAndReplacesTheFileWhole)
{
    test::TempRoot root;
    ScriptedMessages messages;
    const auto file = root.write("out.txt", std::string_view("previous"));
    ::chmod(file.c_str(), 0600);
    ASSERT_TRUE(SaveStringsToFile(messages, {"a", "", "b\xE9"}, file));
    // Every line ends in CR LF, the last and the empty one included, and the byte 0xE9 is written
    // as it is, without conversion to UTF-8.
    EXPECT_EQ(test::readText(file), "a\r\n\r\nb\xE9\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Replacing the file must keep its access rights; otherwise a file private to its owner could
    // become readable by others after a save.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 1);
}

TEST(SaveStringsToFile, ShowsTheStandardBoxWhenTheFileCannotBeCreated)
{
    test::TempRoot root;
    // A path below a regular file cannot be created, even for root.
    const auto blocker = root.write("plain", std::string_view("x"));
    for (const auto& name : {blocker / "out.txt", root.path()}) {
        ScriptedMessages messages;
        messages.expect(MessageType::Error,
                        "Error creating '" + name.string() +
                            "'. \r\nPlease check if the file is not already opened by another application.",
                        mrNo);
        EXPECT_FALSE(SaveStringsToFile(messages, {"a"}, name));
    }
    // The failed save must leave the file that stands in the way untouched.
    EXPECT_EQ(test::readText(blocker), "x");
}

TEST(StringBuffers, StripControlCharactersAndCutAtNul)
{
    // The array has no closing NUL, so its length must come from its type. The NUL inside it is
    // dropped like any other control character and does not end the text. The byte 0xE9 must
    // survive, though it would compare below a blank as a signed char.
    const char buffer[] = {'A', '\0', '\t', 'b', '\xE9', ' ', '\x1F', 'c'};
    EXPECT_EQ(StripCharsBelow(buffer, ' '), "Ab\xE9 c");
    // The explicit length of 7 keeps the NUL and what follows it; without it the string would
    // already end at "abc".
    std::string text("abc\0def", 7);
    TruncateAtNul(text);
    EXPECT_EQ(text, "abc");
    std::string plain = "plain";
    TruncateAtNul(plain);
    EXPECT_EQ(plain, "plain");
}

TEST(EnGBFormatSettings, AreTheFixedStoredFormat)
{
    EXPECT_EQ(EnGBFormatSettings().decimalSeparator(), ".");
    EXPECT_EQ(EnGBFormatSettings().shortDateFormat(), "dd/mm/yyyy");
}

} // namespace
} // namespace km
