// Damaged tables give clear errors and stay untouched; failed rewrites change nothing.
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Error.h"
#include "platform/UniqueFd.h"
#include "platform/dbase/Table.h"
#include "platform/dbase/TableRewrite.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>
#include <random>

using namespace km;
using namespace km::dbase;
using km::test::readAll;
using km::test::TempRoot;
using ::testing::HasSubstr;

namespace {

// Builds a small valid table with its memo file, damages the bytes in fixed or seeded random ways,
// and checks that reading or rewriting it ends in a clear error with the files unchanged. Most
// tests follow one path: validTable() writes the files, the bytes are loaded and altered,
// overwrite() puts them back, and readEverything() visits every field so that damage beyond the
// header is met too. Rewrites are also made to fail part-way through a sink that stops accepting
// bytes. The offsets used throughout follow from the layout: a 68-byte header, 48 bytes per field
// and one terminator byte, then the rows.
constexpr std::size_t kFieldCount = 5;
constexpr std::size_t kHeaderSize = 68 + 48 * kFieldCount + 1;

// A valid table of three rows with memos; damage is applied to its bytes.
std::filesystem::path validTable(const TempRoot& root)
{
    const auto path = root / "GOOD.DBF";
    Table::create(path, {FieldDef::character("CandNo", 10), FieldDef::numeric("SCORE", 6, 1), FieldDef::date("BORN"),
                         FieldDef::binary("Responses"), FieldDef::integer("Scanned")});
    Table t = Table::open(path);
    for (int i = 0; i < 3; ++i) {
        t.append();
        t.setText("CandNo", "C" + std::to_string(i));
        t.setNumber("SCORE", i * 1.5);
        // Each memo has its own length and fill byte, so a mixed-up memo would be noticed. With an
        // 8-byte block header, 700 bytes need two blocks of 512, which puts the three memos at
        // blocks 1, 3 and 5.
        t.setMemo("Responses", std::string(700 + i, static_cast<char>(0xC0 + i)));
        t.post();
    }
    // The table is closed before its path is returned, since callers go on to read and replace the
    // raw bytes.
    t.close();
    return path;
}

// Writes in place and cuts to size afterwards: a truncating open makes the
// file system flush on every one of the thousands of cases.
void overwrite(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    // A failed ASSERT returns from this helper alone, not from the calling test, and needs the
    // function to return void.
    ASSERT_TRUE(fd);
    ASSERT_EQ(::pwrite(fd.get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(bytes.size())), 0);
}

// Opens the table and reads every field of every row, memos included.
void readEverything(const std::filesystem::path& path)
{
    Table t = Table::open(path, OpenMode::SharedReadOnly);
    // The values are thrown away; what matters is whether reading them raises an error. An empty
    // table skips the loop because first() gives false.
    for (bool ok = t.first(); ok; ok = t.next())
        for (const FieldDef& f : t.fields()) {
            // A memo field's row holds just a block number. Fetching the memo follows that number
            // into the memo file, so damage there is found as well.
            if (f.isMemo())
                t.memo(f.name);
            else
                t.value(f.name);
        }
}

// Forwards bytes to the real file until `left` runs out, then fails.
class FailAfter final : public ByteSink {
public:
    FailAfter(ByteSink& next, std::size_t left) : m_next(next), m_left(left) {}
    void write(std::span<const std::uint8_t> bytes) override
    {
        // The part that still fits is passed on before the error, as on a disk that fills up in
        // the middle of a write. With 37 bytes left, a write of 68 puts 37 in the file and then
        // throws. A write that fits exactly succeeds.
        if (bytes.size() > m_left) {
            m_next.write(bytes.first(m_left));
            throw FileIoError("temporary", "write", ENOSPC);
        }
        m_left -= bytes.size();
        m_next.write(bytes);
    }
    using ByteSink::write;

private:
    // Held by reference, so the real sink has to outlive this wrapper.
    ByteSink& m_next;
    std::size_t m_left;
};

} // namespace

TEST(Damage, RefusesDamagedTablesByPartAndLeavesTheFilesAlone)
{
    struct Damage {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> apply;
        const char* message;
        bool inHeader = true;   // the field list alone is refused too
    };
    // Positions come from the layout. Field n, counted from 0, has its type at 68 + 48n + 32 and
    // its width one byte later. The first row starts at 309 with its delete flag, so CandNo is at
    // 310, SCORE at 320, BORN at 326 and Responses at 334. Replacement texts fill the field's
    // whole width, so neighbouring fields stay intact.
    const Damage damages[] = {
        {"short file", [](auto& b) { b.resize(20); }, "shorter than a table header"},
        {"cut inside the records", [](auto& b) { b.resize(b.size() - 30); }, "records but the file holds only"},
        {"cut inside the descriptors", [](auto& b) { b.resize(100); }, "header size"},
        {"version", [](auto& b) { b[0] = 0x02; }, "version byte"},
        {"record count", [](auto& b) { ByteWriter w; w.u32le(0, 99); std::copy_n(w.bytes().begin(), 4, b.begin() + 4); }, "gives 99 records"},
        {"header size beyond file", [](auto& b) { b[8] = 0xFF; b[9] = 0xFF; }, "header size"},
        {"header size too small", [](auto& b) { b[8] = 40; b[9] = 0; }, "header size"},
        {"record size", [](auto& b) { b[10] += 1; }, "record size"},
        {"descriptor without terminator", [](auto& b) { b[kHeaderSize - 1] = 'X'; }, "no terminator"},
        {"field type", [](auto& b) { b[68 + 48 + 32] = 'Q'; }, "unknown type"},
        {"field width", [](auto& b) { b[68 + 2 * 48 + 33] = 9; }, "date width"},
        {"memo block past the end", [](auto& b) { std::copy_n("   9999999", 10, b.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + 1 + 10 + 6 + 8)); }, "past the end of GOOD.DBT", false},
        {"memo number", [](auto& b) { std::copy_n("  12x4    ", 10, b.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + 1 + 10 + 6 + 8)); }, "memo block number", false},
        {"number", [](auto& b) { std::copy_n("1.2.3 ", 6, b.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + 1 + 10)); }, "no valid number", false},
        {"date", [](auto& b) { std::copy_n("20011332", 8, b.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + 1 + 16)); }, "no valid date", false},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Each case gets its own directory and table, so no damage carries over to the next.
        TempRoot root;
        const auto path = validTable(root);
        auto bytes = readAll(path);
        d.apply(bytes);
        overwrite(path, bytes);
        const auto memoBefore = readAll(root / "GOOD.DBT");
        EXPECT_THAT([&] { readEverything(path); }, ::testing::ThrowsMessage<FileFormatError>(HasSubstr(d.message)));
        // The same error must name the table file as well as the fault.
        EXPECT_THAT([&] { readEverything(path); }, ::testing::ThrowsMessage<FileFormatError>(HasSubstr("GOOD.DBF")));
        if (d.inHeader)
            EXPECT_THAT([&] { Table::fieldsOf(path); }, ::testing::ThrowsMessage<FileFormatError>(HasSubstr(d.message)));
        else
            EXPECT_EQ(Table::fieldsOf(path).size(), 5u);
        // Both files are compared with their state after the damage, which shows that refusing a
        // table neither repairs nor alters it.
        EXPECT_EQ(readAll(path), bytes);
        EXPECT_EQ(readAll(root / "GOOD.DBT"), memoBefore);
    }
}

// The field list is read from the header alone, yet the header is still
// held against the whole file, past what the header read takes in.
TEST(Damage, TheFieldListOfALargeTableIsCheckedAgainstTheWholeFile)
{
    TempRoot root;
    const auto path = root / "LARGE.DBF";
    Table::create(path, {FieldDef::character("CandNo", 10), FieldDef::character("CandName", 100)});
    {
        // The inner scope closes the table before its size is taken and its end cut off.
        Table t = Table::open(path);
        t.beginBatch();
        for (int i = 0; i < 1000; ++i) {
            t.append();
            t.setText("CandNo", std::to_string(i));
            t.post();
        }
        t.endBatch();
    }
    // A thousand rows of 1 + 10 + 100 bytes make 111,000 bytes. The check keeps the table well
    // beyond the size of its header, which the test depends on.
    ASSERT_GT(std::filesystem::file_size(path), 100000u);
    EXPECT_EQ(Table::fieldsOf(path).size(), 2u);
    // Losing 30 bytes leaves the last row incomplete while the header still counts 1000.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 30);
    EXPECT_THAT([&] { Table::fieldsOf(path); },
                ::testing::ThrowsMessage<FileFormatError>(HasSubstr("records but the file holds only")));
}

TEST(Damage, RefusesDamagedMemoFiles)
{
    const struct {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> apply;
        const char* message;
    } damages[] = {
        {"memo file cut", [](auto& b) { b.resize(600); }, "past the end of GOOD.DBT"},
        {"memo length past the end", [](auto& b) { b[512 + 6] = 0x7F; }, "runs past the end"},
        {"memo header cut", [](auto& b) { b.resize(2); }, "shorter than 4 bytes"},
        {"block size not a multiple of 64", [](auto& b) { b[20] = 0x10; b[21] = 0x02; }, "block size of 528 bytes"},
        {"block size moved", [](auto& b) { b[20] = 0x00; b[21] = 0x01; }, "does not start with a memo block header"},
        {"block header", [](auto& b) { b[512 * 3 + 1] = 0x00; }, "memo block 3 of GOOD.DBT does not start"},
        {"memo length too small", [](auto& b) { b[512 + 4] = 0x07; b[512 + 5] = 0x00; }, "runs past the end"},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        TempRoot root;
        const auto path = validTable(root);
        auto bytes = readAll(root / "GOOD.DBT");
        d.apply(bytes);
        overwrite(root / "GOOD.DBT", bytes);
        const auto table = readAll(path);
        EXPECT_THAT([&] { readEverything(path); }, ::testing::ThrowsMessage<FileFormatError>(HasSubstr(d.message)));
        // Packing copies the memos, so it must meet the same damage and give up before either file
        // is replaced.
        EXPECT_THAT([&] { Table::open(path).pack(); }, ::testing::ThrowsMessage<FileFormatError>(HasSubstr(d.message)));
        EXPECT_EQ(readAll(root / "GOOD.DBT"), bytes);
        EXPECT_EQ(readAll(path), table);
    }
    TempRoot root;
    const auto path = validTable(root);
    // The table still declares a memo field, so opening it without the memo file is refused at
    // once, and so is reading its field list.
    std::filesystem::remove(root / "GOOD.DBT");
    EXPECT_THAT([&] { Table::open(path); }, ::testing::ThrowsMessage<FileFormatError>(HasSubstr("GOOD.DBT is missing")));
    EXPECT_THAT([&] { Table::fieldsOf(path); }, ::testing::ThrowsMessage<FileFormatError>(HasSubstr("GOOD.DBT is missing")));
}

TEST(Damage, FailedColumnRewriteLeavesTheOldTableByteIdentical)
{
    TempRoot root;
    const auto path = validTable(root);
    const auto before = readAll(path);
    // The size of the rewritten table: six fields after adding USER1, and three rows of 59 bytes
    // including the flag, giving 357 + 177 + 1 = 535. Each failAt lies below it, so the write is
    // bound to fail, from the very first byte up to 518.
    const std::size_t total = 68 + 48 * 6 + 1 + 3 * (1 + 10 + 6 + 8 + 10 + 4 + 20) + 1;
    for (std::size_t failAt = 0; failAt < total; failAt += 37) {
        SCOPED_TRACE(failAt);
        // Owned outside the filter because the filter returns a reference, and the rewrite goes on
        // using the sink after that call.
        std::unique_ptr<FailAfter> failing;
        const SinkFilter filter = [&](ByteSink& file) -> ByteSink& {
            failing = std::make_unique<FailAfter>(file, failAt);
            return *failing;
        };
        EXPECT_THROW(alterTable(path, Alteration{{FieldDef::character("USER1", 20)}, {}}, filter), FileIoError);
        EXPECT_EQ(readAll(path), before);
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root.path()))
        ++files;
    // The table and its memo file are the two.
    EXPECT_EQ(files, 2u) << "no temporary file stays behind";
    // Without the failing sink the same table can still be altered, which shows that the failed
    // attempts left it usable.
    alterTable(path, Alteration{{FieldDef::character("USER1", 20)}, {"SCORE"}});
    Table t = Table::open(path);
    // Rows are numbered from 1, so row 3 is the one written with i = 2: "C2" and 702 bytes of
    // 0xC2.
    t.goTo(3);
    EXPECT_EQ(t.text("CandNo"), "C2");
    EXPECT_EQ(t.memo("Responses"), std::string(702, static_cast<char>(0xC2)));
}

// Random byte damage (fixed seed) to the table and memo files: every case
// ends in a km::Error or a clean read, never a crash or another exception.
TEST(Damage, RandomByteMutationsNeverCrash)
{
    TempRoot root;
    const auto path = validTable(root);
    const auto table = readAll(path);
    const auto memo = readAll(root / "GOOD.DBT");
    std::mt19937 random(20240611);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        auto t = table;
        auto m = memo;
        // Every fourth round damages the memo file and the others the table.
        const bool inMemo = round % 4 == 3;
        auto& target = inMemo ? m : t;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            // Mostly the header and descriptors, where the sizes live.
            const std::size_t limit = inMemo || random() % 3 == 0 ? target.size() : kHeaderSize + 4;
            target[random() % limit] = static_cast<std::uint8_t>(random());
        }
        if (round % 50 == 0)
            target.resize(random() % target.size());
        // Both files are written anew each round, so the damage never adds up and a failing round
        // can be repeated from the seed.
        overwrite(path, t);
        overwrite(root / "GOOD.DBT", m);
        try {
            readEverything(path);
        } catch (const km::Error&) {
            // A refusal is an accepted outcome. Handlers are tried in order, so this one stands
            // before the general one that fails the test.
            ++refused;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "round " << round << ": " << e.what();
        }
    }
    // Guards against a run in which the damage never had an effect.
    EXPECT_GT(refused, 0);
}

// Seeded damage where a memo file goes wrong: its block size, the block
// headers and the lengths in them, and cuts. Every case is refused or reads
// memos no longer than the file; a pack either refuses and leaves both files
// alone or gives memos that read back.
TEST(Damage, RandomMemoFileDamageIsRefusedOrReadWithinTheFile)
{
    TempRoot root;
    const auto path = validTable(root);
    const auto table = readAll(path);
    const auto memo = readAll(root / "GOOD.DBT");
    // The header's block size, then each memo's block header (blocks 1, 3, 5).
    const std::size_t hot[] = {20, 21, 512, 513, 514, 515, 516, 517, 518, 519, 1536, 1540, 1541, 2560, 2564, 2565, 2566};
    std::mt19937 random(20261217);
    int refused = 0;
    for (int round = 0; round < 1500; ++round) {
        auto m = memo;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int c = 0; c < changes; ++c) {
            // Three changes in four hit one of the listed offsets; the rest fall anywhere in the
            // file.
            const std::size_t at = random() % 4 ? hot[random() % std::size(hot)] : random() % m.size();
            // Two changes in three put in a random byte. The others flip a single bit, which gives
            // values close to the valid one.
            m[at] = random() % 3 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(m[at] ^ (1u << (random() % 8)));
        }
        if (round % 10 == 0)
            m.resize(random() % m.size());
        // The table is undamaged here but still rewritten each round, because a pack in an earlier
        // round may have replaced it.
        overwrite(path, table);
        overwrite(root / "GOOD.DBT", m);
        try {
            Table t = Table::open(path, OpenMode::SharedReadOnly);
            for (bool ok = t.first(); ok; ok = t.next())
                ASSERT_LE(t.memo("Responses").size(), m.size()) << "round " << round;
        } catch (const km::Error&) {
            ++refused;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "round " << round << ": " << e.what();
        }
        // Packing is tried in every 25th round, 60 times in all.
        if (round % 25 != 0)
            continue;
        // The rewrite either refuses and leaves both files, or its result reads back.
        try {
            Table::open(path).pack();
        } catch (const km::Error&) {
            EXPECT_EQ(readAll(path), table) << "round " << round;
            EXPECT_EQ(readAll(root / "GOOD.DBT"), m) << "round " << round;
            // The files are still damaged after a refusal, so reading them back would prove
            // nothing.
            continue;
        }
        EXPECT_NO_THROW(readEverything(path)) << "round " << round;
    }
    // At least a third of the rounds must be refused, which shows that the chosen offsets do hit
    // what the reader checks.
    EXPECT_GT(refused, 500);
}
