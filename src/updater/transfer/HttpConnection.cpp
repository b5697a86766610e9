/*
 * Turns a configured server address into scheme, host, port and path, and wraps a libcurl easy and
 * multi handle pair in a CHttpConnection that owns them. Open creates the pair, the private
 * constructor sets the options that hold for every request, and UrlOf builds the full address of
 * each object with the port always written out.
 */
#include "updater/transfer/HttpConnection.h"

#include <cctype>
#include <cstdlib>

#include "platform/Process.h"
#include "updater/transfer/CurlHandles.h"

namespace {

// libcurl's global state is set up once for the process, before any thread uses it.
bool InitialiseCurl() {
    // A failed initialisation is remembered, so every later Open fails too.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

uint16_t DefaultPort(const std::string& scheme) {
    return scheme == "https" ? 443 : 80;
}

} // namespace

std::optional<SERVER_ADDRESS> ParseServerAddress(const std::string& address) {
    SERVER_ADDRESS server;
    const size_t separator = address.find("://");
    if (separator == std::string::npos)
        return std::nullopt;
    server.strScheme = address.substr(0, separator);
    for (char& c : server.strScheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (server.strScheme != "http" && server.strScheme != "https")
        return std::nullopt;
    const size_t hostStart = separator + 3;
    const size_t pathStart = address.find('/', hostStart);
    // When there is no path, pathStart is npos and the subtraction takes the rest of the string.
    std::string authority = address.substr(hostStart, pathStart - hostStart);
    server.strObjectPath = pathStart == std::string::npos ? "/" : address.substr(pathStart);
    // Everything up to the last "@" is user information and is dropped.
    if (size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    // "[::1]:8080", "host:8080" or "host".
    size_t portColon = authority.rfind(':');
    // A colon with "]" after it lies inside a bracketed IPv6 literal, as in "[::1]", so it is not
    // a port separator; the brackets stay in the host.
    if (portColon != std::string::npos && authority.find(']', portColon) != std::string::npos)
        portColon = std::string::npos;
    server.nPort = DefaultPort(server.strScheme);
    if (portColon != std::string::npos) {
        const std::string port = authority.substr(portColon + 1);
        char* end = nullptr;
        const long number = std::strtol(port.c_str(), &end, 10);
        // Rejects "host:", "host:80x", port 0 and any port above 65535.
        if (port.empty() || *end || number <= 0 || number > 65535)
            return std::nullopt;
        server.nPort = static_cast<uint16_t>(number);
        authority.erase(portColon);
    }
    server.strHost = authority;
    if (server.strHost.empty())
        return std::nullopt;
    return server;
}

std::unique_ptr<CHttpConnection> CHttpConnection::Open(const SERVER_ADDRESS& server,
                                                       const HTTP_TIMEOUTS& timeouts) {
    if (!InitialiseCurl())
        return nullptr;
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    // Both handles go to cleanup so that whichever one was created is freed.
    if (!easy || !multi) {
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
        return nullptr;
    }
    return std::unique_ptr<CHttpConnection>(new CHttpConnection(
        server, timeouts, std::make_unique<CURL_HANDLES>(CURL_HANDLES{easy, multi})));
}

CHttpConnection::CHttpConnection(const SERVER_ADDRESS& server, const HTTP_TIMEOUTS& timeouts,
                                 std::unique_ptr<CURL_HANDLES> handles)
    : m_server(server), m_timeouts(timeouts), m_pHandles(std::move(handles)) {
    CURL* easy = m_pHandles->easy;
    const std::string agent = platform::ApplicationName();
    // libcurl copies string options, so agent may go out of scope after this call.
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.nConnectMs));
    // Keeps libcurl from using signals for its time-outs while the handle is driven from the
    // worker thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
}

CHttpConnection::~CHttpConnection() {
    curl_easy_cleanup(m_pHandles->easy);
    curl_multi_cleanup(m_pHandles->multi);
}

std::string CHttpConnection::UrlOf(const std::string& object) const {
    const bool literalIPv6 =
        m_server.strHost.find(':') != std::string::npos && m_server.strHost.front() != '[';
    const std::string host = literalIPv6 ? "[" + m_server.strHost + "]" : m_server.strHost;
    return m_server.strScheme + "://" + host + ":" + std::to_string(m_server.nPort) + object;
}
