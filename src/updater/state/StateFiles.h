// What the local state files ("updater.revision.txt", "updater.option.xml") report.
#pragma once

// The outcome of an operation on a state file: kStateFileOk, or the site number of the
// fatal report it calls for.
using StateFileSite = int;
constexpr StateFileSite kStateFileOk = 0;
