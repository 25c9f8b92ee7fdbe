// The per-product places of the agreement and the update check, and small
// text utilities.
#pragma once

#include "platform/folders/FolderSource.h"
#include "supportlib/Configuration.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace km::qm {

// The key-store key "Software\<Vendor>\Quillmere\<AppName>\<major>\", with each
// of * ? : < > | and the double quote replaced by "_".
std::string GetRegistryKey(const TqmConfiguration& configuration);

// "<common application data>/<Vendor>/<AppName>/<major>/", created (with its
// parents) at each call.
std::filesystem::path GetDataFolder(const TqmConfiguration& configuration, const folders::FolderSource& source);

// Each character of `text` found in `set` replaced by the character at the
// same place in `replacements`; unchanged when the two differ in length.
std::string ReplaceChars(std::string_view text, std::string_view set, std::string_view replacements);

} // namespace km::qm
