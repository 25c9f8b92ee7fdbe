// Doubles of the workspace's services: the shared library's calls recorded,
// the folder picker answered from a script.
#pragma once

#include "foundation/services/FilePicker.h"
#include "foundation/services/FolderPicker.h"
#include "workspace/startup/SupportLibrary.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace km::test {

// Test doubles that stand in for the workspace's support library, folder picker, file dialogs and
// input boxes, so code under test runs without showing any of them. A test fills the public queues
// before the call, lets the code take answers from the front, and afterwards reads the recorded
// strings to check what was asked and in which order. A queue that has run dry answers as if the
// user had cancelled, so a script that is too short shows up as a cancel rather than a crash.
class RecordingSupport final : public SupportLibrary {
public:
    int agreementResult = 0;
    std::vector<std::string> calls;

    int ShowLicenseAgreement(std::string_view name, int flags) override
    {
        calls.push_back("ShowLicenseAgreement " + std::string(name) + " " + std::to_string(flags));
        return agreementResult;
    }
    int ShowSplashAbout(std::uintptr_t owner, int flags) override
    {
        // The handle is reduced to "window" or "0" because its value differs between runs; a null
        // owner with flags 2 records "ShowSplashAbout 0 2".
        calls.push_back(std::string("ShowSplashAbout ") + (owner ? "window" : "0") + " " + std::to_string(flags));
        return 0;
    }
    int HideSplashAbout(int flags) override
    {
        calls.push_back("HideSplashAbout " + std::to_string(flags));
        return 1;
    }
    int SetSplashCredits(std::string_view text) override
    {
        calls.push_back("SetSplashCredits " + std::string(text));
        return 0;
    }
    int GetVersionText(std::string_view, std::string& text) override
    {
        // A fixed version, given without adding to calls, so lists of expected calls need no entry
        // for it.
        text = "3.0.19.995";
        return 0;
    }
    int CheckForUpdates(int userValue, std::uintptr_t owner, int flags) override
    {
        calls.push_back("CheckForUpdates " + std::to_string(userValue) + (owner ? " window " : " 0 ") +
                        std::to_string(flags));
        return 0;
    }
};

class ScriptedPicker final : public FolderPicker {
public:
    std::deque<std::optional<std::filesystem::path>> answers;
    std::optional<std::filesystem::path> selectDirectory(std::string_view, const std::filesystem::path&) override
    {
        if (answers.empty())
            return std::nullopt;
        // Copied before pop_front, which destroys the element that front refers to. A nullopt
        // queued here cancels one request while later answers remain.
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Answers file dialogs and input boxes from scripts; an empty script cancels.
class ScriptedFiles final : public FilePicker, public TextPrompt {
public:
    // Open and save dialogs draw from this one queue, so script the paths in the order the dialogs
    // come.
    std::deque<std::filesystem::path> files;
    std::deque<std::string> answers;
    std::vector<std::string> titles;

    std::optional<std::filesystem::path> openFile(const FileDialogRequest& request) override { return next(request); }
    std::optional<std::filesystem::path> saveFile(const FileDialogRequest& request) override { return next(request); }
    std::optional<std::string> ask(std::string_view caption, std::string_view, std::string_view) override
    {
        titles.emplace_back(caption);
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }

private:
    std::optional<std::filesystem::path> next(const FileDialogRequest& request)
    {
        // Recorded before the queue is checked, so cancelled dialogs are listed too, in one
        // sequence with the prompts' captions.
        titles.push_back(request.title);
        if (files.empty())
            return std::nullopt;
        auto file = files.front();
        files.pop_front();
        return file;
    }
};

} // namespace km::test
