// Message wording of the shared exceptions.
#include "platform/Error.h"

#include <cstring>

namespace km {

// With an empty path the message is the problem text alone, without a leading ": ".
FileFormatError::FileFormatError(const std::filesystem::path& file, const std::string& problem)
    : Error(file.empty() ? problem : file.string() + ": " + problem), m_file(file)
{
}

// The raw number is kept beside its strerror text, so copyChunk can put it back into errno.
FileIoError::FileIoError(const std::filesystem::path& file, const std::string& action, int errorNumber)
    : Error("Cannot " + action + " " + file.string() + ": " + std::strerror(errorNumber))
    , m_file(file)
    , m_errno(errorNumber)
{
}

} // namespace km
