// Rebuilding a package of which 30% is superseded, against checking it (every entry read
// through: the floor, since the rebuild reads every copy) and against a naive rebuild that
// re-compresses the current entries. Goals: at most 1.3x the check, at least 5x faster than
// the naive rebuild, peak memory under 64 MiB.
//
//   build/bin/bench_optimise [package MiB]     (default 1024)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "BenchPackages.h"
#include "support/TempDir.h"
#include "zip/PackageArchive.h"
#include "zip/PackageRebuild.h"

namespace {

using Clock = std::chrono::steady_clock;

// The naive rebuild: current entries decrypted, inflated, deflated and encrypted again.
double NaiveRebuild(const std::string& path, const std::string& rebuilt) {
    const auto start = Clock::now();
    zip::CZipArchive from, to;
    if (!zip::OpenPackage(from, path, zip::OpenMode::Read) ||
        !zip::OpenPackage(to, rebuilt, zip::OpenMode::Create))
        Die("cannot open for the naive rebuild");
    const std::vector<std::string> names = zip::PlainNames(from);
    std::set<std::string> seen;
    std::vector<char> buffer(1 << 20);
    for (uint32_t i = from.GetCount(); i-- > 0;) {
        if (!from.OpenEntry(i))
            Die("naive rebuild failed");
        const bool keep = seen.insert(names[i]).second;
        if (keep && !to.BeginEntry(from.GetEntryInfo(i)))
            Die("naive rebuild failed");
        for (ptrdiff_t n; (n = from.ReadEntry(buffer.data(), buffer.size())) > 0;)
            if (keep && !to.WriteEntry(buffer.data(), static_cast<size_t>(n)))
                Die("naive rebuild failed");
        if (!from.CloseEntry() || (keep && !to.EndEntry()))
            Die("naive rebuild failed");
    }
    if (!to.Close())
        Die("naive rebuild failed");
    return Seconds(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv) {
    const int packageMiB = argc > 1 ? std::atoi(argv[1]) : 1024;
    testsupport::TempDir dir;
    const std::string package = dir.Path() + "big.vrk";
    // 70% current entries, then 30% of them again: the earlier copies are superseded.
    const int unique = packageMiB * 7 / 10;
    CreatePackage(package, unique, 1);
    GrowPackage(package, static_cast<uint64_t>(packageMiB) << 20);

    const double check = CheckPackage(package);
    const auto start = Clock::now();
    zip::ZIP_ERROR error;
    if (!zip::RebuildPackage(package, dir.Path() + "rebuilt.temp", {}, error))
        Die(error.strText);
    const double rebuild = Seconds(Clock::now() - start);
    const double naive = NaiveRebuild(package, dir.Path() + "naive.temp");

    std::printf("rebuild of a %d MiB package, 30%% superseded\n", packageMiB);
    std::printf("  check            %8.2f s\n", check);
    std::printf("  rebuild          %8.2f s   %.2fx the check (goal: at most 1.3)\n", rebuild,
                rebuild / check);
    std::printf("  naive rebuild    %8.2f s   %.1fx slower (goal: at least 5)\n", naive,
                naive / rebuild);
    PrintPeakMemory("under 64 MiB");
    return 0;
}
