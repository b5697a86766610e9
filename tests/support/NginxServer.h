// A real nginx on 127.0.0.1 serving a folder: the peer the updater meets in the field.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "support/TempDir.h"

namespace testsupport {

class CNginxServer {
public:
    // Starts nginx serving the folder, over TLS with a fresh self-signed certificate when
    // asked; throws when it does not come up.
    explicit CNginxServer(const std::string& root, bool tls = false);
    ~CNginxServer();
    CNginxServer(const CNginxServer&) = delete;
    CNginxServer& operator=(const CNginxServer&) = delete;

    // "http://127.0.0.1:<port>" (https with TLS) followed by the path.
    std::string Address(const std::string& path = "/") const;
    uint16_t Port() const { return m_nPort; }
    // Every request served so far, a line each, in nginx's combined format.
    std::string AccessLog() const { return m_prefix.Read("access.log"); }

private:
    TempDir m_prefix;
    uint16_t m_nPort = 0;
    bool m_bTls = false;
    pid_t m_pid = -1;
};

// A free port on 127.0.0.1 at the moment of asking.
uint16_t FreeLoopbackPort();

// Whether something accepts connections on the port.
bool Accepts(uint16_t port);

} // namespace testsupport
