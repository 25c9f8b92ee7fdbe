// The update request over libcurl.
#include "supportlib/CurlFetcher.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace km::qm {

namespace {

struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

using SteadyClock = std::chrono::steady_clock;

struct Transfer {
    std::string body;
    std::size_t maxBytes = 0;
    bool tooLarge = false;
    const std::atomic<bool>* stop = nullptr;
    std::chrono::milliseconds receiveTimeout{0};
    std::optional<SteadyClock::time_point> lastReceived; // none before the first byte
    bool interim = false; // the headers being read are of a redirect or a 1xx reply
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    transfer.lastReceived = SteadyClock::now();
    if (line.starts_with("HTTP/")) {
        const auto code = line.find(' ');
        transfer.interim = code != std::string_view::npos && code + 1 < line.size()
                           && (line[code + 1] == '1' || line[code + 1] == '3');
    } else if ((line == "\r\n" || line == "\n") && transfer.interim) {
        // A redirect is followed on a new request, which waits for its
        // connection and first byte under the connect and low-speed limits.
        transfer.lastReceived.reset();
    }
    return bytes;
}

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.lastReceived = SteadyClock::now();
    const std::size_t bytes = size * count;
    if (transfer.body.size() + bytes > transfer.maxBytes) {
        transfer.tooLarge = true;
        return 0; // ends the transfer
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// Called at least once a second while the transfer waits. Once the reply
// has begun, the receive time-out counts from the last byte received: the
// low-speed limit alone averages over several seconds, so a few bytes
// followed by silence would hold the check for twice the time-out or more.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto& transfer = *static_cast<Transfer*>(user);
    if (*transfer.stop)
        return 1;
    return transfer.lastReceived && SteadyClock::now() - *transfer.lastReceived > transfer.receiveTimeout ? 1 : 0;
}

void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

CurlFetcher::CurlFetcher(FetchLimits limits) : m_limits(limits)
{
}

std::optional<std::string> CurlFetcher::get(const std::string& address, const std::atomic<bool>& stop)
{
    initialiseOnce();
    CurlHandle curl(curl_easy_init());
    if (!curl)
        return std::nullopt;
    Transfer transfer;
    transfer.maxBytes = m_limits.maxBodyBytes;
    transfer.stop = &stop;
    transfer.receiveTimeout = std::chrono::milliseconds(m_limits.receiveTimeoutMs);
    CURL* c = curl.get();
    const bool secure = address.size() >= 8 && curl_strnequal(address.c_str(), "https://", 8) != 0;
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Tollvane");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, m_limits.maxRedirects);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, m_limits.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, m_limits.totalTimeoutMs);
    // No byte for the receive time-out ends the transfer (1 byte per period);
    // the progress callback holds it to the last byte once the reply began.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, (m_limits.receiveTimeoutMs + 999) / 1000);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_limits.maxBodyBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    struct curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

    if (curl_easy_perform(c) != CURLE_OK || transfer.tooLarge)
        return std::nullopt;
    if (const auto zero = transfer.body.find('\0'); zero != std::string::npos)
        transfer.body.resize(zero);
    return std::move(transfer.body);
}

} // namespace km::qm
