// An HTTP server on 127.0.0.1 for transfer tests: serves files with Range, 206 and 416 as a
// real server does, and on request misbehaves the way real servers and networks do.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

enum class Fault {
    None,
    IgnoreRange,     // 200 with the whole object whatever Range asks
    NoContentLength, // chunked body, no Content-Length
    CutShort,        // announces the whole length, sends half, closes
    StallHeaders,    // says nothing until the stall is over, then closes
    StallBody,       // headers and half the body, then nothing until the stall is over
    NotFound,        // 404
    ServerError,     // 500
    Reset,           // resets the connection without answering
    Throttled,       // the whole body at 8 KB/s: 256 bytes every 32 ms
};

struct HTTP_REQUEST {
    std::string strPath;
    std::string strRange; // the Range header's value; empty when none
    std::string strUserAgent;
};

class CFaultyHttpServer {
public:
    // stallMs: how long the stalling faults stay silent.
    explicit CFaultyHttpServer(uint32_t stallMs = 3000);
    ~CFaultyHttpServer();

    // "http://127.0.0.1:<port>" followed by the path.
    std::string Address(const std::string& path = "/") const;
    uint16_t Port() const { return m_nPort; }

    // Serves the content at the path (which begins with "/"), with a fault or none.
    void Serve(const std::string& path, std::string content, Fault fault = Fault::None);
    // Serves the content as it is with more header lines ("Name: value\r\n" each).
    void ServeWithHeaders(const std::string& path, std::string content, std::string headers);
    void SetFault(const std::string& path, Fault fault);

    std::vector<HTTP_REQUEST> Requests() const;
    int ConnectionsAccepted() const { return m_nConnections; }

private:
    struct SERVED {
        std::string content;
        Fault fault = Fault::None;
        std::string headers;
    };

    void AcceptLoop();
    void HandleConnection(int fd);
    // Answers one request; false when the connection is to be closed.
    bool Answer(int fd, const HTTP_REQUEST& request);
    void Stall();
    // False when the server stops before the time is up.
    bool Pause(uint32_t milliseconds);

    int m_listener = -1;
    uint16_t m_nPort = 0;
    uint32_t m_nStallMs;
    std::atomic<bool> m_bStopping{false};
    std::atomic<int> m_nConnections{0};
    mutable std::mutex m_lock;
    std::condition_variable m_stopped;
    std::map<std::string, SERVED> m_files;
    std::vector<HTTP_REQUEST> m_requests;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace testsupport
