// The staging check on a clean installation of 100,000 files in 2,000 folders, timed
// against one `find` over the same tree in the same run (goal: at most 3x).
//
//   build/bin/bench_staging [files]     (default 100000, 50 files a folder)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "updater/staging/Staging.h"
#include "updater/state/BaseDirectory.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int perFolder = 50;
    testsupport::TempDir tree;
    // File i lies in folder f(i / 50) under d(i / 50 / 40), so there are 50 files to a folder and
    // 40 folders to a d; file 2,049 goes to d1/f40, and the default 100,000 files give 2,000
    // folders under 50 d folders.
    for (int i = 0; i < files; ++i) {
        std::string folder = tree.Path() + "d" + std::to_string(i / perFolder / 40) + "/f" +
                             std::to_string(i / perFolder);
        // Each folder is created with its first file, before any later file of that folder is
        // written.
        if (i % perFolder == 0)
            std::filesystem::create_directories(folder);
        // Each file is empty: the temporary stream creates it and closes it at once.
        std::ofstream(folder + "/file" + std::to_string(i) + ".dat");
    }
    SetBaseDirectory(tree.Path());
    CNotificationQueue queue;
    CNotifier notifier(queue);
    CStaging staging(notifier, STAGING_PAUSES{0});

    double check = 1e9, find = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        // The name matches no file, so find walks the whole tree and prints nothing; its exit code
        // is not checked.
        testsupport::RunProgram("/usr/bin/find", {tree.Path(), "-name", "*.nothing"});
        find = std::min(find, Seconds(Clock::now() - start));
        start = Clock::now();
        staging.CheckStaging();
        check = std::min(check, Seconds(Clock::now() - start));
        // Takes the check's posts so they do not carry over into the next round.
        queue.TakeAll();
    }
    // The folder count rounds up: 100,001 files make 2,001 folders.
    std::printf("staging check of a clean tree of %d files in %d folders, best of 3\n", files,
                (files + perFolder - 1) / perFolder);
    std::printf("  find            %8.1f ms\n", find * 1000);
    std::printf("  CheckStaging    %8.1f ms\n", check * 1000);
    std::printf("  ratio           %8.2f (goal: at most 3)\n", check / find);
    return 0;
}
