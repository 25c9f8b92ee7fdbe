// Owners of the CUPS objects the print library uses.
#pragma once

#include <cups/cups.h>

#include <memory>

namespace km::print {

// A destination list from cupsGetDests2, freed as a whole.
class DestinationList {
public:
    DestinationList() { m_count = cupsGetDests2(CUPS_HTTP_DEFAULT, &m_dests); }
    DestinationList(const DestinationList&) = delete;
    DestinationList& operator=(const DestinationList&) = delete;
    ~DestinationList() { cupsFreeDests(m_count, m_dests); }

    int size() const noexcept { return m_count; }
    cups_dest_t* begin() const noexcept { return m_dests; }
    cups_dest_t* end() const noexcept { return m_dests + m_count; }
    cups_dest_t* find(const char* name) const { return cupsGetDest(name, nullptr, m_count, m_dests); }

private:
    int m_count = 0;
    cups_dest_t* m_dests = nullptr;
};

struct DestInfoFree {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using DestInfoHandle = std::unique_ptr<cups_dinfo_t, DestInfoFree>;

} // namespace km::print
