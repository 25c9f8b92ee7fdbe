// Bringing a response file into the workspace: the check that a name may be
// opened, creating a new file for a chosen exam, and opening an existing one.
#pragma once

#include "foundation/services/Clock.h"
#include "model/resfile/ResponseDocument.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class MessageService;
class Progress;
struct TSystemRec;

enum class OpenMode {
    Create,   // a new file from the exam and sheet given
    Operator, // an existing file, for the operator
    Merge,    // an existing file, quietly, as the second file of a merge
};

// What the exam details dialog is asked, and what it answers.
struct TestNumberRequest {
    std::string label;
    std::uint8_t length = 0;
    std::string mask;
    bool required = false;
    LocalDateTime today;
};
struct TestNumberAnswer {
    std::string number; // digits; empty when none was given
    LocalDateTime date;
};
using TestNumberPrompt = std::function<std::optional<TestNumberAnswer>(const TestNumberRequest&)>;

struct OpenServices {
    MessageService& messages;
    Progress& progress;
    const Clock& clock;
    TestNumberPrompt testNumber; // may be empty: the file then gets no exam number
    // Reached before each file step of an open (the loader's, then "user
    // columns", "open", "pack", "order"); tests make one throw.
    std::function<void(std::string_view step)> step = {};
};

enum class OpenCheck { Ok, WrongExtension, AlreadyOpen };

// A name may be opened when its extension is ".RES" (any case) and no open
// file has its base name (compared without case; folders are not compared).
// Shows "File Extension <NAME> is invalid", and "This file is already open."
// when `showAlreadyOpen`; `openIndex` then names the open file's position.
OpenCheck CanOpenFile(const std::filesystem::path& fileName, const std::vector<std::string>& openBaseNames,
                      bool showAlreadyOpen, MessageService& messages, std::size_t* openIndex = nullptr);

// The folder above the file's folder, with its separator: "/x/Exams/RES/a.res"
// gives "/x/Exams/".
std::string RememberParentDir(const std::filesystem::path& fileName);

// Creates the response file `fileName` for the exam, saves it and opens it.
// Null when it failed (the operator was told why).
std::unique_ptr<ResponseDocument> CreateResponseFile(const TSystemRec& sys, OpenServices services,
                                                     const std::filesystem::path& fileName,
                                                     std::unique_ptr<TExamInfo> examTree,
                                                     std::shared_ptr<TSheetDef> sheet);

// Opens an existing response file (Operator or Merge). Null when it failed
// (the operator was told why, except for a missing sheet in Merge).
std::unique_ptr<ResponseDocument> OpenResponseFile(const TSystemRec& sys, OpenServices services,
                                                   const std::filesystem::path& fileName, OpenMode mode);

} // namespace km
