// Owners of libzip's archive and entry handles.
#pragma once

#include <zip.h>

#include <memory>

namespace km {

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
// An archive opened for reading: discarded (nothing written) when it goes.
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileClose>;

} // namespace km
