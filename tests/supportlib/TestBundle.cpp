// Resource bundles made in code.
#include "supportlib/TestBundle.h"

#include <zip.h>

#include <stdexcept>

namespace km::test {

std::filesystem::path writeBundle(const std::filesystem::path& file, const std::map<std::string, std::string>& entries)
{
    // Callers may name a file in a folder that does not exist yet.
    std::filesystem::create_directories(file.parent_path());
    int error = 0;
    // ZIP_TRUNCATE empties an existing file, so no old entries survive.
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        throw std::runtime_error("cannot create the test bundle");
    for (const auto& [name, bytes] : entries) {
        // libzip keeps a pointer to these bytes rather than a copy and reads them in zip_close, so
        // entries must stay alive until then.
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
            // A source passes to the archive only when the add succeeds; after a failure it is
            // still ours to free. A null source is accepted here.
            zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("cannot add " + name + " to the test bundle");
        }
    }
    if (zip_close(zip) != 0) {
        // A failed zip_close leaves the archive open, so it has to be discarded.
        zip_discard(zip);
        throw std::runtime_error("cannot write the test bundle");
    }
    return file;
}

std::string tinyPng()
{
    // A 1 x 1 grey PNG, byte by byte from the published layout.
    static const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49,
        0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3A, 0x7E,
        0x9B, 0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82,
        0x00, 0x81, 0x77, 0xCD, 0x72, 0xB6, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // The picture contains zero bytes, so the length is given explicitly; a plain C string would
    // end at the first one.
    return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

} // namespace km::test
