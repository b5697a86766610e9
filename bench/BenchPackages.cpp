/*
 * Builds, grows and reads package archives for the benchmarks, and reports on the benchmark
 * process. CreatePackage writes entries of generated content. GrowPackage enlarges a finished
 * package by appending copies of its own entries. CheckPackage times reading every entry to its
 * end. Each failure goes through Die, which ends the process, and Content depends only on its
 * seed, so equal seeds give equal entries in every run.
 */
#include "BenchPackages.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "zip/PackageArchive.h"

namespace {

// Every generated entry is this long: 1 << 20 bytes, that is 1 MiB.
constexpr size_t kEntrySize = 1 << 20;

std::string Content(unsigned seed) {
    std::mt19937 random(seed);
    std::string content(kEntrySize, '\0');
    // Each byte takes one draw to choose its kind: one draw in five keeps a raw byte from a second
    // draw, and the rest take a second draw modulo 12 for a letter from 'a' to 'l'.
    for (char& c : content)
        c = static_cast<char>(random() % 5 == 0 ? random() : 'a' + random() % 12);
    return content;
}

} // namespace

void Die(const std::string& why) {
    std::fprintf(stderr, "benchmark: %s\n", why.c_str());
    std::exit(1);
}

void CreatePackage(const std::string& path, int entries, unsigned seed, const std::string& prefix) {
    zip::CZipArchive package;
    if (!zip::OpenPackage(package, path, zip::OpenMode::Create))
        Die(package.LastError().strText);
    for (int i = 0; i < entries; ++i) {
        // Only 16 contents exist for one seed, since seed + i % 16 cycles: entry 16 repeats entry
        // 0, and entry 17 repeats entry 1.
        const std::string content = Content(seed + static_cast<unsigned>(i % 16));
        zip::ZIP_ENTRY_INFO info;
        info.strStoredName = zip::EncryptName(prefix + std::to_string(i) + ".bin");
        info.nUncompressedSize = content.size();
        if (!package.BeginEntry(info) || !package.WriteEntry(content.data(), content.size()) ||
            !package.EndEntry())
            Die(package.LastError().strText);
    }
    zip::SetPackageComment(package);
    if (!package.Close())
        Die(package.LastError().strText);
}

void GrowPackage(const std::string& path, uint64_t size) {
    std::vector<uint8_t> buffer(1 << 20);
    // Each pass first copies the package aside and reads entries only from that copy, so a pass
    // can at most double the package; the outer loop repeats passes until the size is reached.
    while (std::filesystem::file_size(path) < size) {
        std::filesystem::copy_file(path, path + ".copy",
                                   std::filesystem::copy_options::overwrite_existing);
        zip::CZipArchive package, copy;
        if (!zip::OpenPackage(package, path, zip::OpenMode::Update) ||
            !zip::OpenPackage(copy, path + ".copy", zip::OpenMode::Read))
            Die("cannot grow " + path);
        // Stops mid-pass once the file on disk reaches the size; copies keep their stored names,
        // so a package grown this way holds the same names more than once.
        for (uint32_t i = 0; i < copy.GetCount() && std::filesystem::file_size(path) < size; ++i)
            if (!package.CopyEntry(copy, i, buffer))
                Die(package.LastError().strText);
        if (!package.Close())
            Die(package.LastError().strText);
    }
    // The copy is overwritten by every pass and removed only once, after the last.
    std::filesystem::remove(path + ".copy");
}

double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

double CheckPackage(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    zip::CZipArchive package;
    if (!zip::OpenPackage(package, path, zip::OpenMode::Read))
        Die(package.LastError().strText);
    std::vector<char> buffer(1 << 20);
    for (uint32_t i = 0; i < package.GetCount(); ++i) {
        if (!package.OpenEntry(i))
            Die(package.LastError().strText);
        // Reads each entry through to its end and discards the bytes; the clock started before the
        // package was opened, so the open is timed too.
        while (package.ReadEntry(buffer.data(), buffer.size()) > 0) {
        }
        if (!package.CloseEntry())
            Die(package.LastError().strText);
    }
    return Seconds(std::chrono::steady_clock::now() - start);
}

void PrintPeakMemory(const std::string& goal) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss counts kibibytes on Linux, so dividing by 1024 gives MiB; an empty goal adds
    // nothing to the line.
    std::printf("  peak memory of the benchmark process: %.1f MiB%s\n",
                static_cast<double>(usage.ru_maxrss) / 1024,
                goal.empty() ? "" : (" (goal: " + goal + ")").c_str());
}
