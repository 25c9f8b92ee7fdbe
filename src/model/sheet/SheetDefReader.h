// Loading a sheet definition from its ".sdn" text, or from the scrambled
// ".sdf" form of it, into a TSheetDef.
#pragma once

#include "model/sheet/SdfFile.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace km {

struct TSheetDef;

// Reads definition text into the sheet. A value outside its width or a count
// beyond the model's limits raises FileFormatError naming `source`; the sheet
// is then left as it was. Its file name is kept.
void ParseSheetDefinition(TSheetDef& sheet, std::string_view text, const std::filesystem::path& source);

// Loads the sheet's definition file (its FileName, in `dataFolder`, found
// whatever the case of its name); when only the ".sdf" of that name exists,
// its records are unscrambled in memory and parsed. False when neither file
// exists. A name that is not a plain file name (a folder part, "..") is
// refused with km::Error: definitions come in packages from outside, and no
// name built from one may reach outside the data folder.
bool LoadSheetDefinition(TSheetDef& sheet, const std::filesystem::path& dataFolder,
                         const SdfDescrambler& descrambler = DescrambleSdfLine);

// The items of a comma text: separated by commas or blanks, an item in double
// quotes may hold both (a doubled quote stands for one).
std::vector<std::string> SplitCommaText(std::string_view text);

} // namespace km
