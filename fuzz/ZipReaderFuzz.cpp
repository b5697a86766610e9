// The ZIP kit's reader on any file: open it, read every entry whole and check it, and verify
// every entry's stored bytes. No crash, no hang, no allocation beyond what was read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip/EntryVerifier.h"
#include "zip/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) {
        if (fd >= 0)
            close(fd);
        return 0;
    }
    {
        zip::CZipArchive archive;
        archive.SetPassword("fuzz");
        if (archive.Open("/proc/self/fd/" + std::to_string(fd), zip::OpenMode::Read)) {
            std::vector<uint8_t> buffer(1 << 16);
            for (uint32_t i = 0; i < archive.GetCount(); ++i) {
                (void)archive.GetEntryName(i);
                (void)archive.IsDirectory(i);
                if (archive.OpenEntry(i)) {
                    while (archive.ReadEntry(buffer.data(), buffer.size()) > 0) {
                    }
                    archive.CloseEntry();
                }
            }
            zip::CVerifierPool verifier;
            for (uint32_t i = 0; i < archive.GetCount(); ++i)
                archive.VerifyEntry(i, buffer, verifier);
            (void)verifier.Finish();
        }
    }
    close(fd);
    return 0;
}
