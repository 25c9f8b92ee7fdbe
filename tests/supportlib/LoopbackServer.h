// A small HTTP server on 127.0.0.1 with an ephemeral port, run on a thread
// of the test, answering each request from the test's handler.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace km::test {

struct HttpReply {
    int status = 200;
    std::string body;
    int delayMs = 0;       // before anything is sent
    std::string location;  // a Location header (redirects)
    int stallMs = 0;       // after the headers and the first stallAfter bytes of the body
    std::size_t stallAfter = 0;
};

class LoopbackServer {
public:
    using Handler = std::function<HttpReply(const std::string& target)>;
    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const noexcept { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path) const;

    int requests() const noexcept { return m_requests; }
    std::vector<std::string> targets() const;
    std::string lastAgent() const;

private:
    void serve();
    void answer(int client);
    Handler m_handler;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_requests {0};
    mutable std::mutex m_lock;
    std::vector<std::string> m_targets;
    std::string m_agent;
    std::thread m_thread;
};

// Clears the proxy variables for one test, so loopback requests go direct.
class NoProxy {
public:
    NoProxy();
    ~NoProxy();
    NoProxy(const NoProxy&) = delete;
    NoProxy& operator=(const NoProxy&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

} // namespace km::test
