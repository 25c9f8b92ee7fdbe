// The real program, started twice offscreen on an empty root: the first run
// seeds the shipped data and writes the settings and placements when its
// window closes; the second finds the data there and leaves it alone.
#include "platform/ini/IniFile.h"
#include "support/BuildPath.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace km {
namespace {

using ::testing::HasSubstr;

const char* const kDataFolder = "CommonAppData/Tollvane/Kestramark/All Versions/";

// The agreement accepted before and an update check not yet due, as on a
// machine where the program ran today: the run then shows no window of the
// shared library's and reaches no server.
void prepareRoot(const test::TempRoot& root)
{
    root.write("AppData/Tollvane/KeyStore.ini", "[Software\\Tollvane\\Quillmere\\Kestramark\\3.0]\r\nLicenseAccepted=1\r\n");
    const auto now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char today[16];
    std::strftime(today, sizeof today, "%d/%m/%Y", &local);
    root.write("CommonAppData/Tollvane/Kestramark/3.0/LastUpdate.ini",
               std::string("[AutoUpdate]\r\nDate=") + today + "\r\nErrors=0\r\n");
}

struct Run {
    int exitCode = -1;
    std::string output;
};

Run runProgram(const test::TempRoot& root)
{
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        const std::string variable(*v);
        if (variable.rfind("KESTRAMARK_ROOT=", 0) != 0 && variable.rfind("QT_QPA_PLATFORM=", 0) != 0)
            variables.push_back(variable);
    }
    variables.push_back("KESTRAMARK_ROOT=" + root.path().string());
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    variables.push_back("KESTRAMARK_SMOKE_TEST=1");
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    const auto output = root / "stdout.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = test::buildPath(KM_PROGRAM).string();
    char* argv[] = {program.data(), nullptr};
    pid_t child = 0;
    Run run;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = test::readText(output);
    return run;
}

TEST(Program, FirstRunSeedsTheDataAndAnExitSavesTheSettings)
{
    test::TempRoot root;
    prepareRoot(root);
    const auto first = runProgram(root);
    ASSERT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.output, "menu mnuFile\nmenu mnuTools\nmenu mnuWindow\nmenu mnuHelp\n");
    const auto data = root / kDataFolder;
    ini::IniFile settings(data / "Kestramark.ini");
    EXPECT_TRUE(settings.valueExists("Form", "TfrmMain"));
    EXPECT_EQ(settings.readInteger("Form_TfrmMain", "WindowState", 0), 2) << "closed maximised";
    EXPECT_THAT(test::readText(data / "kmtips.tpf"), HasSubstr("File|New"));
    EXPECT_TRUE(std::filesystem::exists(data / "KM100.sdn"));

    // The user's own tips stay as they are at the next start.
    root.write(std::string(kDataFolder) + "kmtips.tpf", "My own tip\r\n");
    const auto second = runProgram(root);
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_EQ(test::readText(data / "kmtips.tpf"), "My own tip\r\n");
    EXPECT_TRUE(std::filesystem::exists(data / "KM100.sdn"));
}

} // namespace
} // namespace km
