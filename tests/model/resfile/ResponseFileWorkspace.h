// A folder with a registered sheet where response files are created,
// opened, saved and closed as the main window does it.
#pragma once

#include "fixtures/ExamFixtures.h"
#include "foundation/services/Progress.h"
#include "model/settings/KMGlob.h"
#include "platform/dbase/Table.h"
#include "support/FakeClock.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/SheetRegistry.h"

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>
#include <string>

namespace km::test {

// Sets up a temporary folder with the sheet TEST registered, then creates and opens response files
// in it. The constructor sets the data folder before install(), because LoadSheetData finds the
// definitions through sys. Both create() and open() go through services(), so scripted messages,
// the clock and the step hook act on either path. The free functions below add rows, read them
// back and capture folder contents for comparison.
struct Workspace {
    test::TempRoot root;
    TSystemRec sys;
    test::ScriptedMessages messages;
    NullProgress progress;
    test::FakeClock clock;
    TestNumberPrompt testNumber;
    std::function<void(std::string_view)> step; // reached before each file step of an open

    Workspace()
    {
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        // A set time keeps results independent of the day the tests run.
        clock.set({2026, 12, 17, 9, 30});
        install("TEST", test::SheetDefinitionBuilder());
    }
    // The definition must be on disk before the load, which rebuilds the registry from the folder.
    // Sheets looked up earlier are therefore no longer the registered objects.
    void install(const std::string& name, const test::SheetDefinitionBuilder& definition)
    {
        root.write("data/" + name + ".sdn", definition.text());
        LoadSheetData(sys, {messages, progress}, 1);
    }
    OpenServices services() { return {messages, progress, clock, testNumber, step}; }
    // The look-up and the tree name the same decode file, TEST.dec, even when a test has installed
    // further sheets.
    std::unique_ptr<ResponseDocument> create(const std::string& name = "Exam1.res")
    {
        auto sheet = FindRegisteredSheet(sys.SheetRegistry, "TEST.dec");
        return CreateResponseFile(sys, services(), root / name,
                                  test::ExamTreeBuilder("Master", 1, 100).decodeFile("TEST.dec").build(), sheet);
    }
    std::unique_ptr<ResponseDocument> open(const std::string& name = "Exam1.res", OpenMode mode = OpenMode::Operator)
    {
        return OpenResponseFile(sys, services(), root / name, mode);
    }
};

// Both fields are set between append() and post(), so the row is posted complete.
inline void addCandidate(ResponseDocument& document, const std::string& number, const std::string& responses)
{
    auto& table = document.table();
    table.append();
    table.setText("CandNo", number);
    table.setMemo("Responses", responses);
    table.post();
}

// Every candidate of the open file: number and responses, in list order.
inline std::vector<std::pair<std::string, std::string>> rowsOf(ResponseDocument& document)
{
    auto& table = document.table();
    std::vector<std::pair<std::string, std::string>> rows;
    // An empty table makes first() return false, so the result is empty.
    for (bool more = table.first(); more; more = table.next())
        rows.emplace_back(table.text("CandNo"), table.memo("Responses"));
    // Leaves the cursor on the first record, not where the caller had it.
    table.first();
    return rows;
}

// Every file of a folder with its bytes.
inline std::map<std::string, std::vector<std::uint8_t>> folderFiles(const std::filesystem::path& folder)
{
    // Keyed by file name, so two snapshots compare equal whatever order the directory iterator
    // delivers. Subfolders are skipped.
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = readAll(entry.path());
    return files;
}

} // namespace km::test
