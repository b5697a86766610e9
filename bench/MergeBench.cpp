// Appending a package source to a small and to a large package, against re-compressing the
// same entries (the naive merge) and against checking the source (the verification floor),
// in one run. Goals: both merges cost the same (ratio at most 1.2), at least 5x faster than
// re-compressing, at most 1.3x the floor; peak memory under 64 MiB.
//
//   build/bin/bench_merge [source MiB] [large package MiB]     (default 64 1024)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "BenchPackages.h"
#include "support/TempDir.h"
#include "support/TestWorker.h"
#include "updater/packages/PackageMerge.h"
#include "updater/state/BaseDirectory.h"
#include "zip/PackageArchive.h"

namespace {

using Clock = std::chrono::steady_clock;

double Merge(const std::string& package, const std::string& source) {
    std::filesystem::copy_file(source, package + ".source",
                               std::filesystem::copy_options::overwrite_existing);
    CNotificationQueue queue;
    CNotifier notifier(queue);
    testsupport::CTestWorker worker;
    WORKER_FLAGS flags;
    WORKER_CONTEXT context{worker, notifier, flags};
    APPLY_ERROR error;
    const auto start = Clock::now();
    if (!MergePackageSource(context, package, "1234.zip", error))
        Die("merge failed: " + error.strText);
    return Seconds(Clock::now() - start);
}

// The naive merge: every entry decrypted, inflated, deflated and encrypted again.
double Recompress(const std::string& package, const std::string& source) {
    const auto start = Clock::now();
    zip::CZipArchive to, from;
    if (!zip::OpenPackage(to, package, zip::OpenMode::Update) ||
        !zip::OpenPackage(from, source, zip::OpenMode::Read))
        Die("cannot open for the naive merge");
    std::vector<char> buffer(1 << 20);
    for (uint32_t i = 0; i < from.GetCount(); ++i) {
        if (!from.OpenEntry(i) || !to.BeginEntry(from.GetEntryInfo(i)))
            Die("naive merge failed");
        for (ptrdiff_t n; (n = from.ReadEntry(buffer.data(), buffer.size())) > 0;)
            if (!to.WriteEntry(buffer.data(), static_cast<size_t>(n)))
                Die("naive merge failed");
        if (!from.CloseEntry() || !to.EndEntry())
            Die("naive merge failed");
    }
    if (!to.Close())
        Die("naive merge failed");
    return Seconds(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv) {
    const int sourceMiB = argc > 1 ? std::atoi(argv[1]) : 64;
    const uint64_t largeMiB = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
    testsupport::TempDir dir;
    SetBaseDirectory(dir.Path()); // the merge works below the installation
    const std::string source = dir.Path() + "source.vrk";
    const std::string small = dir.Path() + "small.vrk";
    const std::string large = dir.Path() + "large.vrk";
    CreatePackage(source, sourceMiB, 100);
    CreatePackage(small, sourceMiB, 200);
    std::filesystem::copy_file(small, large);
    GrowPackage(large, largeMiB << 20);
    std::filesystem::copy_file(small, dir.Path() + "naive.vrk");

    const double check = CheckPackage(source);
    const double mergeSmall = Merge(small, source);
    const double mergeLarge = Merge(large, source);
    const double naive = Recompress(dir.Path() + "naive.vrk", source);

    std::printf("merge of a %d MiB package source (entries of 1 MiB)\n", sourceMiB);
    std::printf("  into a %d MiB package   %8.2f s\n", sourceMiB, mergeSmall);
    std::printf("  into a %llu MiB package %8.2f s   ratio %.2f (goal: at most 1.2)\n",
                static_cast<unsigned long long>(largeMiB), mergeLarge, mergeLarge / mergeSmall);
    std::printf("  naive re-compression     %8.2f s   %.1fx slower (goal: at least 5)\n", naive,
                naive / mergeSmall);
    std::printf("  check of the source      %8.2f s   merge/check %.2f (goal: at most 1.3)\n",
                check, mergeSmall / check);
    PrintPeakMemory("under 64 MiB");
    return 0;
}
