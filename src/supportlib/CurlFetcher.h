// The update request over libcurl.
#pragma once

#include "supportlib/UpdateChecker.h"

#include <cstddef>

namespace km::qm {

struct FetchLimits {
    long connectTimeoutMs = 10000;
    // A transfer that receives nothing for this long ends (the receive time-out).
    long receiveTimeoutMs = 5000;
    long totalTimeoutMs = 60000;
    std::size_t maxBodyBytes = 64 * 1024;
    long maxRedirects = 5;
};

// A GET with the agent "Tollvane", http and https only (redirects as well,
// never from https down to http), certificates and host names checked, the
// proxies of the environment, no cache. An HTTP error status still counts as
// an answer, its body the reply; the text ends at its first zero byte. A
// body above the size limit, a time-out or a refused scheme is no answer.
class CurlFetcher final : public HttpFetcher {
public:
    explicit CurlFetcher(FetchLimits limits = {});
    std::optional<std::string> get(const std::string& address, const std::atomic<bool>& stop) override;

private:
    FetchLimits m_limits;
};

} // namespace km::qm
