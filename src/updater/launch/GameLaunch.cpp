/*
 * Builds the game's argument list and starts the game or its option program through
 * platform::SpawnProgram, both taken from the installation's release folder. A game that cannot be
 * started ends the process with a fatal report, while the option program's failure is ignored.
 */
#include "updater/launch/GameLaunch.h"

#include <cstdio>

#include "kvo/Fatal.h"
#include "platform/Spawn.h"
#include "updater/state/BaseDirectory.h"
#include "updater/state/Config.h"
#include "updater/state/Option.h"

std::vector<std::string> GameArguments(bool windowMode, const std::string& key) {
    const std::string parameters =
        "-SERVICE -WINDOWMODE " + std::to_string(windowMode ? 1 : 0) + " -UseMiddle -KEY " + key;
    std::vector<std::string> arguments;
    size_t start = 0;
    // With windowMode true and key "ab c", the pieces are "-SERVICE", "-WINDOWMODE", "1",
    // "-UseMiddle", "-KEY", "ab", "c"; the check below drops empty pieces from doubled spaces.
    while (start < parameters.size()) {
        size_t space = parameters.find(' ', start);
        if (space == std::string::npos)
            space = parameters.size();
        if (space > start)
            arguments.push_back(parameters.substr(start, space - start));
        start = space + 1;
    }
    return arguments;
}

// Elevation was asked for on one Windows version only; this system reports none, so the game
// always starts the default way.
void LaunchGame(const std::string& key) {
    if (platform::SpawnProgram(InstalledPath("release/vx.exe"),
                               GameArguments(Options().bWindowMode, key),
                               InstalledPath("release")) != 0)
        kvo::ReportFatalAndExit("UpdaterDlg", 378, Config(Cfg::CannotRunVx_exe));
}

void StartOptionProgram() {
    platform::SpawnProgram(InstalledPath("release/vxConfig.exe"), {},
                           InstalledPath("release") + "/");
}
