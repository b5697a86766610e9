// The optimisation: every package archive of the game folder rebuilt without its superseded
// copies and swapped in. Served by the worker's idle loop when the skin asks for it.
#pragma once

#include <string>

#include "updater/worker/WorkerContext.h"

class CPackageOptimizer {
public:
    explicit CPackageOptimizer(WORKER_CONTEXT& context);

    // Serves one request: refused with UpdatingWarning while an update runs (the request
    // stays pending) and with OptimizingWarning while one runs; Optimizefailed or
    // Optimizefinished at the end. The game folder "vx" is matched without regard to case; one
    // that a symbolic link leads outside the installation fails the request untouched.
    void OptimizePackages();

    // Rebuilds and swaps in every package file of the folder; false at the first failure
    // (packages already swapped stay so, the rest stay as they were). True only once every
    // swap is on disk.
    bool OptimizePackageFolder(const std::string& folder);

    // The package files of the folder: files (not folders) whose names end in ".vrk".
    int CountPackageFiles(const std::string& folder);

    // Writes "<base name>.temp" beside the package, its current entries only. A rebuild its
    // file system cannot hold is not begun: the process ends with the system error report
    // for ENOSPC (EnsureRoom), the package as it was.
    bool RebuildPackage(const std::string& folder, const std::string& name);

    // Puts the rebuilt file in the package's place in one atomic step, with the package's
    // permission bits; the package has a name at every moment. False when the rename failed
    // (the package stays as it was).
    bool SwapInRebuiltPackage(const std::string& folder, const std::string& name);

private:
    WORKER_CONTEXT& m_context;
};
