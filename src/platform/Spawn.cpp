#include "platform/Spawn.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

// Set once at start, before any other thread exists.
std::vector<std::string> g_ownVariables;

// The environment without the variables this process set for itself.
std::vector<char*> UsersEnvironment() {
    std::vector<char*> variables;
    for (char** entry = environ; *entry; ++entry) {
        bool own = false;
        for (const std::string& name : g_ownVariables)
            own = own || (std::strncmp(*entry, name.c_str(), name.size()) == 0 &&
                          (*entry)[name.size()] == '=');
        if (!own)
            variables.push_back(*entry);
    }
    variables.push_back(nullptr);
    return variables;
}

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

    std::vector<char*> environment = UsersEnvironment();
    pid_t pid;
    int error = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(),
                                          environment.data())
                           : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(),
                                         environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

} // namespace

int SpawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingDirectory) {
    return Spawn(program, arguments, &workingDirectory, false);
}

void SetOwnVariable(const char* name, const char* value) {
    if (std::getenv(name) || setenv(name, value, 0) != 0)
        return;
    g_ownVariables.emplace_back(name);
}

int OpenWithDefaultHandler(const std::string& address) {
    return Spawn("xdg-open", {address}, nullptr, true);
}

} // namespace platform
