// Files of the build tree and checkout that a test opens, named relative to
// the running test program: the test objects then carry no checkout's
// absolute path, so every clone's build shares them through ccache.
#pragma once

#include <filesystem>
#include <system_error>

namespace km::test {

// `relative` is what km_test_path() defined: a path from the folder of the
// test program. The program's folder comes from the kernel, so the test
// finds its files whatever the working folder.
inline std::filesystem::path buildPath(const char* relative)
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (program.parent_path() / relative).lexically_normal();
}

} // namespace km::test
