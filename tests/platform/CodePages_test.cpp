// Letting go of code pages: real mappings of a file in this process, read through smaps.
#include "platform/CodePages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/TempDir.h"

namespace {

constexpr size_t kLength = 16 * 4096;

// The resident kibibytes of the mapping that starts at the address.
size_t ResidentKiB(const void* start) {
    std::ifstream smaps("/proc/self/smaps");
    std::ostringstream header;
    header << std::hex << reinterpret_cast<uintptr_t>(start) << '-';
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        if (line.rfind(header.str(), 0) == 0)
            inside = true;
        else if (inside && line.rfind("Rss:", 0) == 0)
            return std::stoul(line.substr(4));
    }
    return 0;
}

// The file's pages mapped as code; nullptr when this system refuses code from the folder.
char* MapAsCode(int fd, bool change) {
    void* at = mmap(nullptr, kLength, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED)
        return nullptr;
    auto* bytes = static_cast<char*>(at);
    volatile char sum = 0;
    for (size_t i = 0; i < kLength; i += 4096)
        sum = static_cast<char>(sum + bytes[i]); // resident, as run code is
    if (change)
        bytes[0] = 'X';
    if (mprotect(at, kLength, PROT_READ | PROT_EXEC) != 0) {
        munmap(at, kLength);
        return nullptr;
    }
    return bytes;
}

TEST(CodePages, OnlyUnchangedCodeOfTheNamedFilesIsLetGo) {
    testsupport::TempDir dir;
    const std::string path = dir.Write("libcodepages-test.so", std::string(kLength, 'c'));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char* clean = MapAsCode(fd, false);
    char* changed = MapAsCode(fd, true);
    close(fd);
    if (!clean || !changed)
        GTEST_SKIP() << "the temporary folder refuses code mappings";
    ASSERT_GT(ResidentKiB(clean), 0u);

    EXPECT_EQ(platform::ReleaseCodeOf({"libother-name"}), 0u);
    EXPECT_GT(ResidentKiB(clean), 0u);

    EXPECT_EQ(platform::ReleaseCodeOf({"libother-name", "codepages-test"}), kLength);
    EXPECT_EQ(ResidentKiB(clean), 0u);
    // What was let go comes back from the file; what the process changed was kept.
    EXPECT_EQ(clean[0], 'c');
    EXPECT_EQ(clean[kLength - 1], 'c');
    EXPECT_EQ(changed[0], 'X');
    EXPECT_GT(ResidentKiB(changed), 0u);
    munmap(clean, kLength);
    munmap(changed, kLength);
}

} // namespace
