// CHttpConnection: the worker's one connection to the patch server.
//
// One libcurl handle serves every request of an update, so that requests to the same server
// reuse one kept-alive connection. https is fetched over TLS with the certificate checked;
// proxies come from http_proxy / https_proxy. Used by one transfer at a time, on the worker.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Time-outs of every request: to connect, and without any data while sending or
// receiving. The idle time-out never cuts a slow but steady transfer.
struct HTTP_TIMEOUTS {
    uint32_t nConnectMs = 10000;
    uint32_t nIdleMs = 10000;
};

// The parts of a server address such as "http://host:8080/patch/".
struct SERVER_ADDRESS {
    std::string strScheme; // "http" or "https"
    std::string strHost;
    uint16_t nPort = 0;
    std::string strObjectPath; // from the first "/" on; "/" when the address has no path
};

// The libcurl handles behind a connection (CurlHandles.h): seen only by this folder's sources.
struct CURL_HANDLES;

// Splits an address; nullopt when it names no host or a scheme other than http(s).
std::optional<SERVER_ADDRESS> ParseServerAddress(const std::string& address);

class CHttpConnection {
public:
    // nullptr when libcurl cannot provide a handle.
    static std::unique_ptr<CHttpConnection> Open(const SERVER_ADDRESS& server,
                                                 const HTTP_TIMEOUTS& timeouts = {});
    ~CHttpConnection();
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    // The full address of an object name (a path beginning with "/").
    std::string UrlOf(const std::string& object) const;

    const CURL_HANDLES& Handles() const { return *m_pHandles; }
    const HTTP_TIMEOUTS& Timeouts() const { return m_timeouts; }

private:
    CHttpConnection(const SERVER_ADDRESS& server, const HTTP_TIMEOUTS& timeouts,
                    std::unique_ptr<CURL_HANDLES> handles);

    SERVER_ADDRESS m_server;
    HTTP_TIMEOUTS m_timeouts;
    std::unique_ptr<CURL_HANDLES> m_pHandles;
};
