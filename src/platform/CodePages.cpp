/*
 * Reads /proc/self/smaps, where each mapping's header line is followed by its counters, and adds
 * each Anonymous and Swap count to the mapping above it. Mappings that are "r-xp", unchanged and
 * whose path holds a fragment are then dropped with MADV_DONTNEED, so their pages come back from
 * the file if touched.
 */
#include "platform/CodePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

struct MAPPING {
    uintptr_t nStart = 0, nEnd = 0;
    std::string strPermissions, strPath;
    // Pages of the mapping the process has changed, resident or swapped out: copies of its
    // own, no longer the file's.
    size_t nChangedKiB = 0;
};

bool Wanted(const MAPPING& mapping, const std::vector<std::string>& fragments) {
    // A mapping with any changed kilobytes is kept, since a private copy would be lost rather than
    // read back.
    if (mapping.strPermissions != "r-xp" || mapping.nChangedKiB != 0)
        return false;
    for (const std::string& fragment : fragments)
        if (mapping.strPath.find(fragment) != std::string::npos)
            return true;
    return false;
}

size_t Release(const MAPPING& mapping, const std::vector<std::string>& fragments) {
    if (!Wanted(mapping, fragments))
        return 0;
    const size_t length = mapping.nEnd - mapping.nStart;
    // Only a successful madvise counts the whole length as released.
    return madvise(reinterpret_cast<void*>(mapping.nStart), length, MADV_DONTNEED) == 0 ? length
                                                                                        : 0;
}

} // namespace

size_t ReleaseCodeOf(const std::vector<std::string>& fragments) {
    std::ifstream maps("/proc/self/smaps");
    std::vector<MAPPING> mappings;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        char permissions[8] = "";
        int pathAt = 0;
        // A header line gives start, end and permissions, and through %n the place where the path
        // begins after offset, device and inode; counter lines match fewer than three fields.
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %*s %n", &start, &end, permissions,
                        &pathAt) >= 3 &&
            pathAt > 0) {
            mappings.push_back({start, end, permissions, line.substr(pathAt), 0});
        } else if (!mappings.empty() &&
                   (line.rfind("Anonymous:", 0) == 0 || line.rfind("Swap:", 0) == 0)) {
            std::istringstream field(line.substr(line.find(':') + 1));
            size_t kib = 0;
            field >> kib;
            mappings.back().nChangedKiB += kib;
        }
    }
    size_t released = 0;
    for (const MAPPING& mapping : mappings)
        released += Release(mapping, fragments);
    return released;
}

} // namespace platform
