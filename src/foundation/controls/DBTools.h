// Deleting the files of one folder by mask, and the digit-only key filter
// (the controls' routines of the same family are in foundation/forms/DBTools.h).
#pragma once

#include <string_view>

namespace km {

// Deletes every file (not folder) of the mask's folder whose name matches the
// mask, without descending into sub-folders; a mask without a folder part
// deletes nothing. The first file that cannot be deleted stops the run with
// FileIoError. With `removeFolder` the folder is removed afterwards when it
// can be (a folder that is not empty stays).
void DeleteFiles(std::string_view mask, bool removeFolder);

// Key-press filter of number-only edits: backspace and the digits 0 to 9
// pass, any other character becomes NUL (swallowed).
char DigitKeyFilter(char key);

} // namespace km
