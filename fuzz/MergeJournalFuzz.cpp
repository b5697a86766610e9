// The merge journal reader on any file beside an archive: no crash; a journal read as
// complete restores the archive to exactly its recorded length.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zip/MergeJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int journal = memfd_create("journal", MFD_CLOEXEC);
    const int archive = memfd_create("archive", MFD_CLOEXEC);
    if (journal >= 0 && archive >= 0 && write(journal, data, size) == static_cast<ssize_t>(size) &&
        ftruncate(archive, 4096) == 0) {
        uint64_t length = 0, tailOffset = 0;
        if (zip::ReadJournal(journal, length, tailOffset) == zip::JournalState::Complete &&
            length <= (1u << 20) && zip::RestoreFromJournal(journal, archive)) {
            struct stat info {};
            if (fstat(archive, &info) != 0 || static_cast<uint64_t>(info.st_size) != length)
                std::abort();
        }
    }
    if (journal >= 0)
        close(journal);
    if (archive >= 0)
        close(archive);
    return 0;
}
