// A report record made by hand owns what it holds; one made in a list's
// blocks views them, and either reads and writes alike.
#include "model/scoring/CandidateInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace km {
namespace {

TEST(TRecordBytes, WritesInPlaceWhileViewingAndOwnsBytesOnceTheyChangeSize)
{
    std::string block = "ABCDEFGH";
    TRecordBytes codes;
    codes.view(block.data() + 2, 4);
    EXPECT_EQ(codes, "CDEF");
    EXPECT_TRUE(codes.viewing());

    codes[1] = 'x'; // as item statistics clears a flag in place
    EXPECT_EQ(block, "ABCxEFGH");

    const TRecordBytes copy = codes;
    EXPECT_FALSE(copy.viewing());
    codes[0] = 'y';
    EXPECT_EQ(copy, "CxEF");

    codes.resize(6, ' ');
    EXPECT_FALSE(codes.viewing());
    EXPECT_EQ(codes, "yxEF  ");
    codes[0] = 'z';
    EXPECT_EQ(block, "AByxEFGH"); // the block no longer changes

    TRecordBytes moved(std::move(codes));
    EXPECT_EQ(moved, "zxEF  ");
    EXPECT_TRUE(codes.empty());
}

// A calculation makes records aside and puts their bytes in place whole,
// so a record's bytes may hold no pointer into the record; and its own
// bytes may be set or grown from themselves.
TEST(TRecordBytes, PointsIntoNoRecordAndTakesItsOwnBytes)
{
    const auto outside = [](const TRecordBytes& codes) {
        const auto* at = reinterpret_cast<const char*>(&codes);
        return codes.data() < at || codes.data() >= at + sizeof codes;
    };
    std::string block = "ABCDEFGH";
    TRecordBytes empty;
    TRecordBytes cleared("xyz");
    cleared.clear();
    TRecordBytes viewedNothing("xyz");
    viewedNothing.view(block.data(), 0);
    TRecordBytes own("xyz");
    TRecordBytes movedFrom("xyz");
    TRecordBytes movedTo(std::move(movedFrom));
    for (const auto* codes : {&empty, &cleared, &viewedNothing, &own, &movedFrom, &movedTo}) {
        SCOPED_TRACE(codes->view());
        EXPECT_TRUE(outside(*codes));
        EXPECT_EQ(codes->view().size(), codes->size());
    }

    const struct {
        bool viewing;
        void (*change)(TRecordBytes&);
        const char* expected;
    } changes[] = {
        {false, [](TRecordBytes& c) { c.assign(c.view().substr(2)); }, "CDEF"},
        {true, [](TRecordBytes& c) { c.assign(c.view().substr(2)); }, "CDEF"},
        {false, [](TRecordBytes& c) { c.append(c.view()); }, "ABCDEFABCDEF"},
        {true, [](TRecordBytes& c) { c.append(c.view().substr(4)); }, "ABCDEFEF"},
        {false, [](TRecordBytes& c) { c = c.view(); }, "ABCDEF"},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.expected);
        std::string bytes = "ABCDEF";
        TRecordBytes codes;
        if (change.viewing)
            codes.view(bytes.data(), bytes.size());
        else
            codes = bytes;
        change.change(codes);
        EXPECT_EQ(codes, change.expected);
        EXPECT_EQ(bytes, "ABCDEF");
        EXPECT_TRUE(outside(codes));
    }
}

TEST(TShortText, KeepsLongTextsWholeAndCopiesEitherKind)
{
    const std::string longText(60, 'q');
    for (const std::string& text : {std::string("Class 1"), std::string(22, 'k'), longText}) {
        SCOPED_TRACE(text.size());
        TUserFieldText field = text;
        EXPECT_EQ(field, text);
        EXPECT_EQ(field.size(), text.size());
        TUserFieldText copy = field;
        TUserFieldText moved = std::move(field);
        EXPECT_EQ(copy, text);
        EXPECT_EQ(moved, text);
        EXPECT_TRUE(field.empty());
        copy = copy.view().substr(1); // from its own bytes
        EXPECT_EQ(copy, text.substr(1));
    }
}

TEST(TShortText, SetsEveryLengthItHoldsFromAnotherTextOrFromItsOwnBytes)
{
    // Short texts are copied in pieces that overlap: every length, and a
    // text set from a part of itself, must come out byte for byte.
    const std::string source = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (std::size_t size = 0; size <= 23; ++size) {
        SCOPED_TRACE(size);
        const std::string text = source.substr(3, size);
        TUserFieldText field;
        field = "placeholder text";
        field = text;
        EXPECT_EQ(field.view(), text);
        EXPECT_EQ(field.c_str()[field.size()], '\0');
        if (size == 0)
            continue;
        field = field.view().substr(1);
        EXPECT_EQ(field.view(), text.substr(1));
        field = std::string_view(field.data(), field.size() / 2);
        EXPECT_EQ(field.view(), text.substr(1, (size - 1) / 2));
    }
}

TEST(TCandidateInfo, EntriesAndFieldsMadeInPlaceMoveOutWhenTheRecordOutgrowsThem)
{
    alignas(TExamScoreEntry) unsigned char entryRoom[3 * sizeof(TExamScoreEntry)];
    alignas(TUserFieldText) unsigned char fieldRoom[2 * sizeof(TUserFieldText)];
    TCertaintyMarkDetail detail;
    auto* entries = reinterpret_cast<TExamScoreEntry*>(entryRoom);
    {
        TCandidateInfo c;
        c.Scores.placeIn(entries, 3);
        c.UserFields.placeIn(reinterpret_cast<TUserFieldText*>(fieldRoom), 2);
        c.score(2).Raw = 7;
        c.score(2).Grade = "Merit";
        c.score(2).useDetail(&detail);
        c.score(2).CMDetail().CMRaw = 3;
        EXPECT_EQ(detail.CMRaw, 3);
        c.UserFields[1] = "Class 2";
        EXPECT_EQ(std::as_const(c).UserFields[9], ""); // not made: reads empty

        const TCandidateInfo copy = c;
        EXPECT_EQ(copy.score(2).CMDetail().CMRaw, 3);
        EXPECT_EQ(copy.UserFields, c.UserFields);

        c.sizeScores(5);
        c.UserFields[9] = "late";
        EXPECT_EQ(c.Scores.size(), 6u);
        EXPECT_EQ(c.score(2).Raw, 7);
        EXPECT_EQ(c.score(2).Grade, "Merit");
        EXPECT_EQ(c.score(2).CMDetail().CMRaw, 3);
        EXPECT_EQ(c.UserFields[1], "Class 2");
        EXPECT_EQ(c.UserFields[9], "late");
        EXPECT_FALSE(c.UserFields == copy.UserFields);
        // An entry with no detail of its list's reads zeros, and writing
        // makes one of its own.
        EXPECT_EQ(std::as_const(c).score(5).CMDetail().Answered, 0);
        c.score(5).CMDetail().Answered = 4;
        EXPECT_EQ(c.score(5).CMDetail().Answered, 4);
    }
    EXPECT_EQ(detail.CMRaw, 3); // the list's detail is left to the list
}

// Entries made in place are filled without being ended one by one, until
// one is handed out to be changed: that one may then take a detail of its
// own, which ending the record frees (the sanitizer build sees a leak
// otherwise).
TEST(TCandidateInfo, EntryMadeInPlaceThatTakesItsOwnDetailIsFreedWithTheRecord)
{
    alignas(TExamScoreEntry) unsigned char entryRoom[3 * sizeof(TExamScoreEntry)];
    TCertaintyMarkDetail detail;
    {
        TCandidateInfo c;
        c.Scores.placeIn(reinterpret_cast<TExamScoreEntry*>(entryRoom), 3);
        c.Scores.fill(2).useDetail(&detail);
        c.Scores.fill(2).CMDetail().Answered = 6;
        c.Scores.fill(2).Raw = 4;
        EXPECT_EQ(detail.Answered, 6);
        EXPECT_EQ(std::as_const(c).score(2).Raw, 4);
        c.Scores[1].CMDetail().Answered = 2; // its own, on the heap
        EXPECT_EQ(std::as_const(c).score(1).CMDetail().Answered, 2);
    }
    {
        TCandidateInfo c;
        c.Scores.placeIn(reinterpret_cast<TExamScoreEntry*>(entryRoom), 3);
        for (auto& e : c.Scores)
            e.CMDetail().CMRaw = 1;
        EXPECT_EQ(std::as_const(c).score(2).CMDetail().CMRaw, 1);
    }
    EXPECT_EQ(detail.Answered, 6); // the list's detail is left to the list
}

// Fields made in place and set to texts that fit inside them are not ended
// one by one; one set to a longer text, or handed out to be changed, may
// hold it on the heap, which ending the record frees (the sanitizer build
// sees a leak otherwise).
TEST(TCandidateInfo, FieldMadeInPlaceThatTakesALongTextIsFreedWithTheRecord)
{
    const std::string longText(TUserFieldText::kRoom + 9, 'x');
    const std::string fits(TUserFieldText::kRoom, 'y');
    alignas(TUserFieldText) unsigned char fieldRoom[3 * sizeof(TUserFieldText)];
    enum class Way { Set, HandedOut, SetThenShort, SetThenOwnAll };
    for (const auto way : {Way::Set, Way::HandedOut, Way::SetThenShort, Way::SetThenOwnAll}) {
        TCandidateInfo c;
        c.UserFields.placeIn(reinterpret_cast<TUserFieldText*>(fieldRoom), 3);
        c.UserFields.set(0, "Centre 7");
        c.UserFields.set(2, fits);
        if (way == Way::HandedOut)
            c.UserFields[1] = longText;
        else
            c.UserFields.set(1, longText);
        EXPECT_EQ(std::as_const(c).UserFields[1], longText);
        if (way == Way::SetThenShort) {
            c.UserFields.set(1, "short");
            EXPECT_EQ(std::as_const(c).UserFields[1], "short");
        }
        if (way == Way::SetThenOwnAll) {
            c.UserFields.set(4, "late"); // not made in place: all become the record's own
            EXPECT_EQ(std::as_const(c).UserFields[4], "late");
            EXPECT_EQ(std::as_const(c).UserFields[1], longText);
        }
        EXPECT_EQ(std::as_const(c).UserFields[0], "Centre 7");
        EXPECT_EQ(std::as_const(c).UserFields[2], fits);
    }
}

// A record moved out of a list's blocks takes copies along: the blocks go
// with the list.
TEST(TCandidateInfo, MovedOutOfTheListsBlocksKeepsWhatItHeld)
{
    alignas(TExamScoreEntry) unsigned char entryRoom[2 * sizeof(TExamScoreEntry)];
    alignas(TUserFieldText) unsigned char fieldRoom[sizeof(TUserFieldText)];
    std::string responses = "ABCD";
    TCertaintyMarkDetail detail;
    TCandidateInfo moved;
    {
        TCandidateInfo c;
        c.ResponseCodes.view(responses.data(), responses.size());
        c.Scores.placeIn(reinterpret_cast<TExamScoreEntry*>(entryRoom), 2);
        c.UserFields.placeIn(reinterpret_cast<TUserFieldText*>(fieldRoom), 1);
        c.score(1).Raw = 5;
        c.score(1).useDetail(&detail);
        c.score(1).CMDetail().Answered = 9;
        c.UserFields[0] = "Centre 7";
        moved = std::move(c);
    }
    // What the list held is gone.
    responses.assign(4, '?');
    detail = TCertaintyMarkDetail();
    EXPECT_EQ(moved.ResponseCodes, "ABCD");
    EXPECT_FALSE(moved.ResponseCodes.viewing());
    EXPECT_EQ(moved.score(1).Raw, 5);
    EXPECT_EQ(moved.score(1).CMDetail().Answered, 9);
    EXPECT_EQ(moved.UserFields[0], "Centre 7");
}

// Members that own memory, made before a test's watch begins; remade
// (and what they held freed) with `afresh`.
struct OwnedBefore {
    std::unique_ptr<TCandNameText> CandName;
    std::unique_ptr<TRecordBytes> ResponseCodes;
    std::unique_ptr<TScoreEntries> Scores;
    std::unique_ptr<TUserFields> UserFields;
    std::unique_ptr<TCandidateInfo> record;
};

OwnedBefore& ownedBefore(bool afresh = false)
{
    static OwnedBefore owned;
    if (afresh || !owned.record) {
        owned.CandName = std::make_unique<TCandNameText>(std::string(TCandNameText::kRoom + 5, 'm'));
        owned.ResponseCodes = std::make_unique<TRecordBytes>(std::string("XYZ"));
        owned.Scores = std::make_unique<TScoreEntries>();
        owned.Scores->resize(3);
        (*owned.Scores)[1].CMDetail().Answered = 5;
        owned.UserFields = std::make_unique<TUserFields>();
        owned.UserFields->set(0, "Centre 9");
        owned.record = std::make_unique<TCandidateInfo>();
        owned.record->CandName = *owned.CandName;
        owned.record->ResponseCodes = "QRS";
        owned.record->sizeScores(2);
        owned.record->UserFields.set(1, "Class 1");
    }
    return owned;
}

// A pass that writes every entry once stores it whole: over an entry
// placeIn left unmade (here over leftover bytes) as over a made one, with
// every field and the list's detail, and the record then reads and moves
// as any other.
TEST(TCandidateInfo, EntriesStoredWholeReadAsEntriesFilledFieldByField)
{
    alignas(TExamScoreEntry) unsigned char entryRoom[3 * sizeof(TExamScoreEntry)];
    std::memset(entryRoom, 0xAB, sizeof entryRoom);
    TCertaintyMarkDetail detail;
    detail.Answered = 7;
    TCandidateInfo moved;
    {
        TCandidateInfo c;
        c.Scores.placeIn(reinterpret_cast<TExamScoreEntry*>(entryRoom), 3, 1);
        for (const std::size_t at : {std::size_t{1}, std::size_t{2}}) {
            TExamScoreEntry whole;
            whole.Raw = 3.5f * static_cast<float>(at);
            whole.Weighted = 70;
            whole.Standard = -0.25f;
            whole.CMPercent = 12;
            whole.Minimum = -1;
            whole.Maximum = 10;
            whole.Correct = 4;
            whole.Wrong = 2;
            whole.NotAnswered = 1;
            whole.Taken = true;
            whole.Grade = "Merit";
            if (at == 2)
                whole.useDetail(&detail);
            c.Scores.store(at, whole);
        }
        c.Scores.store(1, [] { // again, over the one made just now
            TExamScoreEntry blank;
            blank.Raw = 1;
            return blank;
        }());
        TScoreEntries::finishStores();
        const auto& e = std::as_const(c).score(2);
        EXPECT_EQ(e.Raw, 7.0f);
        EXPECT_EQ(e.Weighted, 70.0f);
        EXPECT_EQ(e.Standard, -0.25f);
        EXPECT_EQ(e.CMPercent, 12.0f);
        EXPECT_EQ(e.Minimum, -1.0f);
        EXPECT_EQ(e.Maximum, 10.0f);
        EXPECT_EQ(e.Correct, 4);
        EXPECT_EQ(e.Wrong, 2);
        EXPECT_EQ(e.NotAnswered, 1);
        EXPECT_TRUE(e.Taken);
        EXPECT_EQ(e.Grade, "Merit");
        EXPECT_EQ(&e.CMDetail(), &detail);
        EXPECT_EQ(std::as_const(c).score(1).Raw, 1.0f);
        EXPECT_EQ(std::as_const(c).score(1).Grade, "");
        EXPECT_EQ(std::as_const(c).score(1).CMDetail().Answered, 0);
        moved = std::move(c);
    }
    detail = TCertaintyMarkDetail();
    EXPECT_EQ(moved.score(2).Grade, "Merit");
    EXPECT_EQ(moved.score(2).CMDetail().Answered, 7);
}

// A list gives up records made in its room without ending them while
// nothing a record holds has come to own memory since the list began to
// watch, so every way a member comes to own some must be noted, moves of
// what was owned before the watch included; what the calculation writes
// (texts that fit, viewed responses, entries and fields made in place,
// details the list holds) must not be, or no list would be spared.
TEST(TCandidateInfo, NotesEveryWayAMemberComesToOwnMemory)
{
    const std::string longText(TCandNameText::kRoom + 1, 'n');
    TCertaintyMarkDetail listDetail;
    using Change = std::function<void(TCandidateInfo&)>;
    const struct {
        const char* way;
        bool owns;
        Change change;
    } cases[] = {
        {"the calculation's own writes", false,
         [&](TCandidateInfo& c) {
             c.CandNo = std::string(32, '1');
             c.CandName = std::string(50, 'a');
             c.SubTestSelection = "0101";
             c.UserFields.set(1, "Class 2");
             c.Scores.fill(1).Raw = 3;
             c.Scores.fill(1).useDetail(&listDetail);
             c.Scores.fill(1).CMDetail().Answered = 4;
             TExamScoreEntry whole;
             whole.Grade = "Merit";
             c.Scores.store(2, whole);
             TScoreEntries::finishStores();
             c.ResponseCodes[0] = 'B';
             c.Attended = true;
         }},
        {"a long number", true, [&](TCandidateInfo& c) { c.CandNo = longText; }},
        {"a long name", true, [&](TCandidateInfo& c) { c.CandName = longText; }},
        {"a long selection", true, [&](TCandidateInfo& c) { c.SubTestSelection = longText; }},
        {"a long name moved in", true, [](TCandidateInfo& c) { c.CandName = std::move(*ownedBefore().CandName); }},
        {"responses set", true, [](TCandidateInfo& c) { c.ResponseCodes = std::string("ABC"); }},
        {"responses moved in as text", true, [](TCandidateInfo& c) { c.ResponseCodes = std::string(300, 'C'); }},
        {"viewed responses resized", true, [](TCandidateInfo& c) { c.ResponseCodes.resize(8); }},
        {"empty responses added to", true,
         [](TCandidateInfo& c) {
             c.ResponseCodes.view(nullptr, 0);
             c.ResponseCodes += 'A';
         }},
        {"responses moved in", true,
         [](TCandidateInfo& c) { c.ResponseCodes = std::move(*ownedBefore().ResponseCodes); }},
        {"entries outgrown", true, [](TCandidateInfo& c) { c.sizeScores(5); }},
        {"entries copied in", true, [](TCandidateInfo& c) { c.Scores = *ownedBefore().Scores; }},
        {"entries moved in", true, [](TCandidateInfo& c) { c.Scores = std::move(*ownedBefore().Scores); }},
        {"an entry's own detail", true, [](TCandidateInfo& c) { c.Scores[1].CMDetail().Answered = 2; }},
        {"an entry copied with its detail", true,
         [](TCandidateInfo& c) { c.Scores[2] = (*ownedBefore().Scores)[1]; }},
        {"a long field", true, [&](TCandidateInfo& c) { c.UserFields.set(0, longText); }},
        {"a field not made in place", true, [](TCandidateInfo& c) { c.UserFields.set(5, "late"); }},
        {"fields copied in", true, [](TCandidateInfo& c) { c.UserFields = *ownedBefore().UserFields; }},
        {"fields moved in", true, [](TCandidateInfo& c) { c.UserFields = std::move(*ownedBefore().UserFields); }},
        {"a record copied over it", true, [](TCandidateInfo& c) { c = *ownedBefore().record; }},
        {"a record moved over it", true, [](TCandidateInfo& c) { c = std::move(*ownedBefore().record); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.way);
        // What is moved in was made, and came to own its memory, before
        // the watch began.
        ownedBefore(true);
        alignas(TExamScoreEntry) unsigned char entryRoom[3 * sizeof(TExamScoreEntry)];
        alignas(TUserFieldText) unsigned char fieldRoom[2 * sizeof(TUserFieldText)];
        std::string responses = "ABCD";
        const auto watch = OwningWatch::begin();
        {
            TCandidateInfo c;
            c.ResponseCodes.view(responses.data(), responses.size());
            c.Scores.placeIn(reinterpret_cast<TExamScoreEntry*>(entryRoom), 3, 2);
            c.UserFields.placeIn(reinterpret_cast<TUserFieldText*>(fieldRoom), 2);
            row.change(c);
            EXPECT_EQ(OwningWatch::nothingSince(watch), !row.owns);
        }
        ownedBefore(true);
    }
}

} // namespace
} // namespace km
