#include "platform/Spawn.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

int Spawn(const std::string& program, const std::vector<std::string>& arguments,
          const std::string* workingDirectory, bool searchPath) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory->c_str());
    // A started program gets standard input, output and error, nothing else of ours (no
    // connection, no lock, no installation folder).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // What this process ignores (a broken pipe) is the started program's own business again.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);

    pid_t pid;
    int error =
        searchPath
            ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
            : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

} // namespace

int SpawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingDirectory) {
    return Spawn(program, arguments, &workingDirectory, false);
}

int OpenWithDefaultHandler(const std::string& address) {
    return Spawn("xdg-open", {address}, nullptr, true);
}

} // namespace platform
