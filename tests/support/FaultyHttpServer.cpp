#include "support/FaultyHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace testsupport {
namespace {

// False when the peer is gone.
bool SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, which would
        // end the test process.
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string HeaderValue(const std::string& head, const std::string& name) {
    std::string lower = head;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Searching the lower-cased copy for CRLF followed by the name matches any letter case and
    // never the request line. The name must be passed in lower case.
    size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos)
        return "";
    // Skips CRLF, the name and the colon (name length + 3), then any spaces.
    size_t start = at + name.size() + 3;
    while (start < head.size() && head[start] == ' ')
        ++start;
    // The value is cut from the original head, so its case is kept. The head always ends in CRLF,
    // so the end is always found.
    return head.substr(start, head.find("\r\n", start) - start);
}

std::string Response(int status, const char* reason, const std::string& headers,
                     const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

CFaultyHttpServer::CFaultyHttpServer(uint32_t stallMs) : m_nStallMs(stallMs) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_listener, 16) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    // The address was bound with port 0, so the system picked a free port, which getsockname read
    // back.
    m_nPort = ntohs(address.sin_port);
    // The thread starts only after m_listener and m_nPort are set.
    m_acceptor = std::thread(&CFaultyHttpServer::AcceptLoop, this);
}

CFaultyHttpServer::~CFaultyHttpServer() {
    {
        std::lock_guard lock(m_lock);
        // Setting the flag under m_lock keeps a Pause from missing it between its check and its
        // wait.
        m_bStopping = true;
    }
    m_stopped.notify_all();
    // The acceptor is joined first, so no thread is added to m_threads while it is walked.
    m_acceptor.join();
    close(m_listener);
    for (std::thread& thread : m_threads)
        thread.join();
}

std::string CFaultyHttpServer::Address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_nPort) + path;
}

void CFaultyHttpServer::Serve(const std::string& path, std::string content, Fault fault) {
    std::lock_guard lock(m_lock);
    // Replaces any earlier entry for the path.
    m_files[path] = {std::move(content), fault, ""};
}

void CFaultyHttpServer::ServeWithHeaders(const std::string& path, std::string content,
                                         std::string headers) {
    std::lock_guard lock(m_lock);
    m_files[path] = {std::move(content), Fault::None, std::move(headers)};
}

void CFaultyHttpServer::SetFault(const std::string& path, Fault fault) {
    std::lock_guard lock(m_lock);
    // operator[] makes an empty entry for a path never served, so a fault can be set without
    // content.
    m_files[path].fault = fault;
}

std::vector<HTTP_REQUEST> CFaultyHttpServer::Requests() const {
    std::lock_guard lock(m_lock);
    return m_requests;
}

void CFaultyHttpServer::AcceptLoop() {
    // A 50 ms poll lets the loop notice m_bStopping instead of blocking in accept.
    while (!m_bStopping) {
        pollfd listener{m_listener, POLLIN, 0};
        if (poll(&listener, 1, 50) <= 0)
            continue;
        int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // m_nConnections counts accepted connections.
        ++m_nConnections;
        std::lock_guard lock(m_lock);
        m_threads.emplace_back(&CFaultyHttpServer::HandleConnection, this, fd);
    }
}

void CFaultyHttpServer::HandleConnection(int fd) {
    std::string received;
    bool open = true;
    while (open && !m_bStopping) {
        size_t end;
        // Reads until a whole header block ending in a blank line is buffered. Bytes after it stay
        // in the buffer for the next request on the same connection.
        while ((end = received.find("\r\n\r\n")) == std::string::npos) {
            pollfd peer{fd, POLLIN, 0};
            if (m_bStopping || poll(&peer, 1, 50) < 0) {
                open = false;
                break;
            }
            // POLLHUP is let through so that recv sees the closed peer and returns 0.
            if (!(peer.revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                open = false;
                break;
            }
            received.append(buffer, static_cast<size_t>(n));
        }
        if (!open)
            break;
        // The head keeps the CRLF ending its last header, which HeaderValue needs to find where a
        // value ends.
        const std::string head = received.substr(0, end + 2);
        received.erase(0, end + 4);
        HTTP_REQUEST request;
        // The path is the request line's second word: "GET /f.bin HTTP/1.1" gives "/f.bin".
        const size_t pathStart = head.find(' ') + 1;
        request.strPath = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
        request.strRange = HeaderValue(head, "range");
        request.strUserAgent = HeaderValue(head, "user-agent");
        {
            std::lock_guard lock(m_lock);
            m_requests.push_back(request);
        }
        // A false answer ends the loop and closes the socket.
        open = Answer(fd, request);
    }
    close(fd);
}

void CFaultyHttpServer::Stall() {
    Pause(m_nStallMs);
}

bool CFaultyHttpServer::Pause(uint32_t milliseconds) {
    std::unique_lock lock(m_lock);
    // True when the whole time passed; false when stopping began, so callers give up.
    return !m_stopped.wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [this] { return m_bStopping.load(); });
}

bool CFaultyHttpServer::Answer(int fd, const HTTP_REQUEST& request) {
    // The entry is copied under the lock, and the reply is then sent without holding the lock.
    SERVED served;
    {
        std::lock_guard lock(m_lock);
        auto found = m_files.find(request.strPath);
        if (found == m_files.end()) {
            served.fault = Fault::NotFound;
        } else {
            served = found->second;
        }
    }
    const std::string& content = served.content;
    const std::string whole = std::to_string(content.size());
    switch (served.fault) {
    case Fault::NotFound:
        SendAll(fd, Response(404, "Not Found", "", "not found"));
        return true;
    case Fault::ServerError:
        SendAll(fd, Response(500, "Internal Server Error", "", "error"));
        return true;
    case Fault::Reset: {
        // Lingering for zero seconds makes the close send a reset instead of an orderly end.
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        return false;
    }
    case Fault::StallHeaders:
        Stall();
        return false;
    case Fault::NoContentLength: {
        char size[32];
        // Sends the content as one chunk with its size in hex, then the zero chunk, so 300 bytes
        // start with "12c". Empty content sends only the zero chunk.
        std::snprintf(size, sizeof size, "%zx\r\n", content.size());
        std::string body = content.empty() ? "" : size + content + "\r\n";
        SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + body + "0\r\n\r\n");
        return true;
    }
    case Fault::CutShort:
    case Fault::StallBody:
        // The header announces the full length but only half is sent, for example 10 of 20 bytes,
        // and then the connection closes.
        SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + whole + "\r\n\r\n" +
                        content.substr(0, content.size() / 2));
        if (served.fault == Fault::StallBody)
            Stall();
        return false;
    case Fault::Throttled:
        if (!SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + whole + "\r\n\r\n"))
            return false;
        // Sends 256 bytes about every 32 ms, near 8000 bytes a second; a stop during a pause ends
        // the answer.
        for (size_t at = 0; at < content.size(); at += 256)
            if (!Pause(32) || !SendAll(fd, content.substr(at, 256)))
                return false;
        return true;
    case Fault::IgnoreRange:
    case Fault::None:
        break;
    }
    // "bytes=N-"
    if (served.fault == Fault::None && request.strRange.rfind("bytes=", 0) == 0) {
        // Only "bytes=N-" is honoured, and only with no fault set; IgnoreRange gets the whole
        // content with status 200.
        const uint64_t from = std::stoull(request.strRange.substr(6));
        // A start at or past the end, such as bytes=20- on 20 bytes, gets 416 with the full size.
        if (from >= content.size()) {
            SendAll(fd,
                    Response(416, "Range Not Satisfiable",
                             "Content-Range: bytes */" + whole + "\r\n", "range not satisfiable"));
            return true;
        }
        // For bytes=5- on 20 bytes, this sends 206 with "bytes 5-19/20" and the last 15 bytes.
        SendAll(fd, Response(206, "Partial Content",
                             "Content-Range: bytes " + std::to_string(from) + "-" +
                                 std::to_string(content.size() - 1) + "/" + whole + "\r\n",
                             content.substr(from)));
        return true;
    }
    // Extra headers set by ServeWithHeaders go only into this full answer.
    SendAll(fd, Response(200, "OK", served.headers, content));
    return true;
}

} // namespace testsupport
