// The loopback HTTP server of the update-check tests.
#include "supportlib/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace km::test {

namespace {

// A status outside the list still gets a phrase, as clients go by the number.
const char* reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a client that has hung up
// into an error return instead of a SIGPIPE that would end the test program; the rest is then
// dropped.
void sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace

LoopbackServer::LoopbackServer(Handler handler) : m_handler(std::move(handler))
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below, so test
    // programs running side by side do not collide.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start the loopback server");
    m_port = ntohs(address.sin_port);
    // Started last, because serve() uses the socket and the pipe at once.
    m_thread = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
    const char stop = 's';
    // The byte is never read, so the pipe stays readable and every later poll in serve() and
    // answer() sees the stop. The join has to come before the descriptors are closed, as the
    // thread still uses them.
    static_cast<void>(::write(m_wake[1], &stop, 1));
    m_thread.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::string LoopbackServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> LoopbackServer::targets() const
{
    // The server thread appends while a test reads, so a copy is handed out under the lock.
    std::lock_guard lock(m_lock);
    return m_targets;
}

std::string LoopbackServer::lastAgent() const
{
    std::lock_guard lock(m_lock);
    return m_agent;
}

// Serves one client at a time on the server's thread; a delayed or stalled reply therefore holds
// up the next connection.
void LoopbackServer::serve()
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Looked at before the listening socket, so a stop wins over a waiting connection.
        if (fds[1].revents != 0)
            return;
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        answer(client);
        ::close(client);
    }
}

void LoopbackServer::answer(int client)
{
    std::string request;
    char buffer[4096];
    // The head may arrive in pieces, so the whole text so far is searched for the blank line that
    // ends it. A body is not waited for.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[2] = {{client, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // The five seconds apply to each wait, not to the whole request. A client that stays
        // silent is closed without a reply.
        if (::poll(fds, 2, 5000) <= 0 || fds[1].revents != 0)
            return;
        const auto n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // In "GET /a HTTP/1.1" the blanks are at 3 and 6, so two characters from position 4 are taken:
    // "/a".
    const auto firstBlank = request.find(' ');
    const auto secondBlank = request.find(' ', firstBlank + 1);
    const std::string target = request.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    std::string agent;
    // 12 is the length of "User-Agent: ". The match is case-sensitive, and without the header the
    // agent is empty.
    if (const auto at = request.find("User-Agent: "); at != std::string::npos)
        agent = request.substr(at + 12, request.find("\r\n", at) - at - 12);
    {
        // Logged before the handler and any delay, so a test can see a request whose reply is
        // still held back. The lock is released before the handler runs, which may thus call
        // targets() itself.
        std::lock_guard lock(m_lock);
        m_targets.push_back(target);
        m_agent = agent;
    }
    ++m_requests;
    const HttpReply reply = m_handler(target);
    if (reply.delayMs > 0) {
        pollfd wake {m_wake[0], POLLIN, 0};
        // Waits on the pipe instead of sleeping, so the destructor can cut the delay short; 0
        // means that the time ran out and the reply goes on.
        if (::poll(&wake, 1, reply.delayMs) > 0)
            return;
    }
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
    // Gives the full size even when the body stalls, so the client knows that more is to come.
    response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n";
    if (!reply.location.empty())
        response += "Location: " + reply.location + "\r\n";
    response += "\r\n";
    if (reply.stallMs > 0) {
        // With a body of 10 bytes and stallAfter 4, 4 bytes go out now and 6 after the pause. The
        // minimum keeps substr from throwing when stallAfter exceeds the body.
        const std::size_t first = std::min(reply.stallAfter, reply.body.size());
        sendAll(client, response + reply.body.substr(0, first));
        pollfd wake {m_wake[0], POLLIN, 0};
        if (::poll(&wake, 1, reply.stallMs) > 0)
            return;
        sendAll(client, reply.body.substr(first));
        return;
    }
    sendAll(client, response + reply.body);
}

NoProxy::NoProxy()
{
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        // The leading '=' tells a variable set to empty text, saved as "=", from an unset one,
        // saved as "".
        m_saved.emplace_back(name, value ? std::string("=") + value : std::string());
        ::unsetenv(name);
    }
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
}

// Puts the environment back, skipping the '=' of each saved value. no_proxy is among the names, so
// the constructor's own setting is undone as well.
NoProxy::~NoProxy()
{
    for (const auto& [name, value] : m_saved) {
        if (value.empty())
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), value.c_str() + 1, 1);
    }
}

} // namespace km::test
