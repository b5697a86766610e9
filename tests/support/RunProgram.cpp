/*
 * Runs a program as a child process and waits for it, reporting its exit code or signal. Its
 * standard input comes from /dev/null, its standard output and error go to two pipes that the
 * parent drains together, and it gets a copy of the test's environment filtered by Environment.
 * InstallProgram copies a program file into a folder.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace testsupport {
namespace {

// Reads both pipes to their ends without letting either fill up.
void Drain(int outFd, int errFd, std::string& out, std::string& err) {
    // Both pipes are read as data arrives, so a child blocked on a full stderr pipe cannot stall
    // the reading of stdout. POLLHUP and POLLERR count as readiness too, since a closed write end
    // may be reported without POLLIN.
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe has fd -1, which poll ignores and this loop skips.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// The test's environment with the given variables replaced or added. Programs under test
// never see a display.
std::vector<std::string> Environment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string variable = *entry;
        std::string name = variable.substr(0, variable.find('='));
        // Overridden names and both display variables from the test's environment are dropped. An
        // override can still set DISPLAY, since every override is appended afterwards.
        if (!overrides.count(name) && name != "DISPLAY" && name != "WAYLAND_DISPLAY")
            variables.push_back(variable);
    }
    for (const auto& [name, value] : overrides)
        variables.push_back(name + "=" + value);
    return variables;
}

} // namespace

RUN_RESULT RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment) {
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps every pipe end out of the child except the copies duplicated onto
    // descriptors 1 and 2, which lose the flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> variables = Environment(environment);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid;
    // posix_spawn takes program as a path and does no PATH search.
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends are closed before draining; otherwise the pipes would never reach
    // end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + program);
    }
    RUN_RESULT result;
    Drain(outPipe[0], errPipe[0], result.strStdout, result.strStderr);
    int status = 0;
    // waitpid is called again only when a signal interrupted it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // nExitCode stays -1 when a signal ended the child, and nSignal stays 0 on a normal exit.
    if (WIFEXITED(status))
        result.nExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.nSignal = WTERMSIG(status);
    return result;
}

std::string InstallProgram(const std::string& program, const std::string& folder) {
    std::filesystem::path target =
        std::filesystem::path(folder) / std::filesystem::path(program).filename();
    // A file already at the target is overwritten.
    std::filesystem::copy_file(program, target, std::filesystem::copy_options::overwrite_existing);
    return target.string();
}

} // namespace testsupport
