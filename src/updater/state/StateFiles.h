// What the local state files ("updater.revision.txt", "updater.option.xml") report.
#pragma once

// The outcome of an operation on a state file: Ok, or what went wrong, numbered by the site
// of the fatal report it calls for.
enum class StateFileResult : int {
    Ok = 0,
    RevisionCannotOpen = 14,
    RevisionCannotRead = 23,
    RevisionCannotReplace = 33,
    OptionMalformed = 34,
    OptionNoDirectlyRun = 37,
    RevisionCannotWrite = 41,
    OptionNoWindowMode = 42,
    OptionCannotWrite = 65,
};

// The site number of the fatal report an outcome calls for.
constexpr int SiteOf(StateFileResult result) {
    return static_cast<int>(result);
}
