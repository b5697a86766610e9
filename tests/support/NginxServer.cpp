/*
 * Starts a real nginx on a free loopback port, serving a given folder over HTTP, or over HTTPS
 * with a freshly made self-signed certificate. The constructor fills a configuration template
 * whose paths all point into a private temporary prefix. It then spawns nginx in the foreground
 * with its standard streams on /dev/null and polls the port until it accepts; the destructor stops
 * that process. FreeLoopbackPort and Accepts are the socket helpers used both by the constructor
 * and by tests.
 */
#include "support/NginxServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/RunProgram.h"

extern char** environ;

namespace testsupport {
namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// The first executable one of the two usual install locations wins; with neither, construction
// throws.
std::string NginxProgram() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (access(candidate, X_OK) == 0)
            return candidate;
    throw std::runtime_error("nginx is not installed (scripts/setup installs it)");
}

} // namespace

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back; the socket
// is closed at once, so nothing holds the port afterwards.
uint16_t FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

CNginxServer::CNginxServer(const std::string& root, bool tls)
    : m_nPort(FreeLoopbackPort()), m_bTls(tls) {
    const std::string prefix = m_prefix.Path();
    std::filesystem::create_directories(prefix + "temp");
    // With daemon and master_process off, nginx stays in the spawned process itself, so m_pid is
    // the server that kill and waitpid reach. The user line is added only when the test runs as
    // root.
    std::string config = std::string(geteuid() == 0 ? "user root;\n" : "") + R"(
daemon off;
master_process off;
pid @PREFIX@nginx.pid;
error_log @PREFIX@error.log;
events { worker_connections 64; }
http {
    access_log @PREFIX@access.log;
    default_type application/octet-stream;
    sendfile on;
    client_body_temp_path @PREFIX@temp/body;
    proxy_temp_path @PREFIX@temp/proxy;
    fastcgi_temp_path @PREFIX@temp/fastcgi;
    uwsgi_temp_path @PREFIX@temp/uwsgi;
    scgi_temp_path @PREFIX@temp/scgi;
    server {
        listen 127.0.0.1:@PORT@@SSL@;
        root @ROOT@;
        @CERTIFICATE@
    }
}
)";
    std::string certificate;
    if (tls) {
        RUN_RESULT made =
            RunProgram("/usr/bin/openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                            "-days", "1", "-subj", "/CN=127.0.0.1", "-keyout",
                                            prefix + "key.pem", "-out", prefix + "cert.pem"});
        if (made.nExitCode != 0)
            throw std::runtime_error("cannot make a certificate: " + made.strStderr);
        certificate = "ssl_certificate @PREFIX@cert.pem; ssl_certificate_key @PREFIX@key.pem;";
    }
    // The order matters: the certificate line itself holds @PREFIX@, which the later @PREFIX@ pass
    // then fills.
    for (auto [placeholder, value] :
         {std::pair<std::string, std::string>{"@CERTIFICATE@", certificate},
          {"@SSL@", tls ? " ssl" : ""},
          {"@PORT@", std::to_string(m_nPort)},
          {"@ROOT@", root},
          {"@PREFIX@", prefix}}) {
        // Each search starts again from the beginning, so every occurrence of the placeholder is
        // replaced.
        for (size_t at; (at = config.find(placeholder)) != std::string::npos;)
            config.replace(at, placeholder.size(), value);
    }
    const std::string configPath = m_prefix.Write("nginx.conf", config);
    const std::string program = NginxProgram();
    std::vector<std::string> arguments = {
        program, "-p", prefix, "-c", configPath, "-e", prefix + "error.log"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // nginx must not hold the test's output open: a runner waits for its end.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned =
        posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start nginx");
    // Up to 500 tries 10 ms apart, about five seconds. The constructor returns as soon as the port
    // accepts, and an nginx that has already exited is reaped and ends the wait early.
    for (int i = 0; i < 500; ++i) {
        if (Accepts(m_nPort))
            return;
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A server that never came up is killed and reaped before the error log is reported.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    throw std::runtime_error("nginx did not start: " + m_prefix.Read("error.log"));
}

// Terminates and reaps nginx before the members are destroyed, so the prefix folder is removed
// only after the server has gone.
CNginxServer::~CNginxServer() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string CNginxServer::Address(const std::string& path) const {
    return (m_bTls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_nPort) + path;
}

} // namespace testsupport
