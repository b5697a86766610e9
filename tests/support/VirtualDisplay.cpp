/*
 * Starts Xvfb, learns through a pipe the display number Xvfb chose, and makes that display the
 * process's DISPLAY; the destructor terminates Xvfb.
 */
#include "support/VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace testsupport {

CVirtualDisplay::CVirtualDisplay() {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    // Xvfb picks a free display number and writes it to the descriptor it is given.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's write end becomes descriptor 3 in the child, matching the -displayfd 3 argument.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                          "1024x768x24", "-nolisten",  "tcp", nullptr};
    const int spawned =
        posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        m_pid = -1;
        close(pipeFds[0]);
        return;
    }
    std::string number;
    pollfd ready{pipeFds[0], POLLIN, 0};
    char c;
    // Collects characters up to the newline, waiting at most 10 seconds for each one.
    while (poll(&ready, 1, 10000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipeFds[0]);
    // Without a number, the environment is left unchanged and Started() is false, but an Xvfb that
    // did start is still stopped by the destructor.
    if (number.empty())
        return;
    m_strName = ":" + number;
    setenv("DISPLAY", m_strName.c_str(), 1);
    // Unset so that only the X display is offered to what runs next.
    unsetenv("WAYLAND_DISPLAY");
}

CVirtualDisplay::~CVirtualDisplay() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

} // namespace testsupport
