// The exceptions every layer raises: each carries the message the user reads.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace km {

// Base of every error the program reports to the operator.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A file that cannot be read as what it claims to be. The message names the
// file and the part of it that is wrong.
class FileFormatError : public Error {
public:
    FileFormatError(const std::filesystem::path& file, const std::string& problem);
    const std::filesystem::path& file() const noexcept { return m_file; }

private:
    std::filesystem::path m_file;
};

// A read or write of a file failed in the operating system.
class FileIoError : public Error {
public:
    FileIoError(const std::filesystem::path& file, const std::string& action, int errorNumber);
    const std::filesystem::path& file() const noexcept { return m_file; }
    int errorNumber() const noexcept { return m_errno; }

private:
    std::filesystem::path m_file;
    int m_errno;
};

} // namespace km
