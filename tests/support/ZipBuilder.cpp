/*
 * Collects archive entries in memory and writes them out with libzip in one go. The adding methods
 * append to a list and return the builder for chaining; write() replays the list in order and
 * leaves it unchanged, so one builder can write several archives.
 */
#include "support/ZipBuilder.h"

#include <sys/stat.h>

#include <stdexcept>

namespace km::test {

ZipBuilder& ZipBuilder::file(std::string name, std::string data, zip_int32_t method)
{
    m_entries.push_back({std::move(name), std::move(data), Kind::File, method});
    return *this;
}

ZipBuilder& ZipBuilder::folder(std::string name)
{
    m_entries.push_back({std::move(name), {}, Kind::Folder, ZIP_CM_STORE});
    return *this;
}

ZipBuilder& ZipBuilder::link(std::string name, std::string target)
{
    m_entries.push_back({std::move(name), std::move(target), Kind::Link, ZIP_CM_STORE});
    return *this;
}

std::filesystem::path ZipBuilder::write(const std::filesystem::path& path) const
{
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        throw std::runtime_error("zip_open failed");
    for (const auto& e : m_entries) {
        zip_int64_t index = -1;
        if (e.kind == Kind::Folder) {
            index = zip_dir_add(z, e.name.c_str(), 0);
        } else {
            // libzip reads this buffer without copying it, as late as zip_close, so the entry's
            // data must stay alive and unchanged until then.
            zip_source_t* source = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
            index = zip_file_add(z, e.name.c_str(), source, 0);
            if (index >= 0)
                zip_set_file_compression(z, static_cast<zip_uint64_t>(index), e.method, 9);
        }
        if (index < 0) {
            // Drops the pending changes and frees the handle before the throw.
            zip_discard(z);
            throw std::runtime_error("cannot add " + e.name);
        }
        // A link is an ordinary entry whose data is the target path. The Unix mode in the upper 16
        // bits of the attributes marks it as a symbolic link.
        if (e.kind == Kind::Link)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    if (zip_close(z) != 0) {
        // A failed zip_close leaves the archive open, so the handle still has to be freed.
        zip_discard(z);
        throw std::runtime_error("zip_close failed");
    }
    return path;
}

} // namespace km::test
