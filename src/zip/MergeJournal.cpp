/*
 * Writes, checks and replays the journal that guards an in-place append. WriteJournal copies the
 * archive's tail behind a header, adds a CRC trailer and flushes. ReadJournal classifies a file as
 * not a journal, torn or complete by its magic, its sizes and its CRC. RestoreFromJournal writes
 * the tail back and cuts the archive to its old length. RecoverFromJournal applies these to a
 * named file in a folder and then removes the journal.
 */
#include "zip/MergeJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/FileDescriptor.h"
#include "zip/ZipFormat.h"

namespace zip {
namespace {

constexpr char kMagic[] = "VRKJRNL1";
// The literal kMagic also holds a terminating zero, so the eight bytes written are sized apart.
constexpr size_t kMagicSize = 8;
// The header is the magic plus two u64 fields: 8 + 16 = 24 bytes.
constexpr size_t kHeaderSize = kMagicSize + 16;
constexpr size_t kChunk = 1 << 16;
// A tail is a central directory and its end records: the kit reads no larger directory.
constexpr uint64_t kLargestTail = (256ull << 20) + (1 << 17);

// Copies size bytes from one file to another in chunks, folding them into the CRC.
bool Copy(int from, uint64_t fromOffset, int to, uint64_t toOffset, uint64_t size, uLong& crc) {
    std::vector<char> buffer(kChunk);
    while (size > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size, buffer.size()));
        if (!platform::ReadAllAt(from, buffer.data(), chunk, fromOffset) ||
            !platform::WriteAllAt(to, buffer.data(), chunk, toOffset))
            return false;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(chunk));
        fromOffset += chunk;
        toOffset += chunk;
        size -= chunk;
    }
    return true;
}

std::string Header(uint64_t length, uint64_t tailOffset) {
    std::string header(kMagic, kMagicSize);
    PutU64(header, length);
    PutU64(header, tailOffset);
    return header;
}

} // namespace

bool WriteJournal(int journalFd, int archiveFd, uint64_t tailOffset, uint64_t length) {
    const std::string header = Header(length, tailOffset);
    uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size()));
    // Truncating first drops the bytes of any earlier, longer journal, which would otherwise break
    // the exact size check on reading.
    if (ftruncate(journalFd, 0) != 0 ||
        !platform::WriteAllAt(journalFd, header.data(), header.size(), 0))
        return false;
    // With length 1000 and tailOffset 900, the tail is 100 bytes, the trailer goes at 124, and the
    // journal is 128 bytes.
    const uint64_t tail = length - tailOffset;
    if (!Copy(archiveFd, tailOffset, journalFd, kHeaderSize, tail, crc))
        return false;
    std::string trailer;
    PutU32(trailer, static_cast<uint32_t>(crc));
    // true is returned only once fsync has flushed the journal.
    return platform::WriteAllAt(journalFd, trailer.data(), trailer.size(), kHeaderSize + tail) &&
           fsync(journalFd) == 0;
}

JournalState ReadJournal(int journalFd, uint64_t& length, uint64_t& tailOffset) {
    struct stat info {};
    if (fstat(journalFd, &info) != 0 || !S_ISREG(info.st_mode))
        return JournalState::NotAJournal;
    // Whatever begins like a journal is one; cut short inside its header, it is torn.
    char header[kHeaderSize];
    // A file shorter than the magic is compared over its own length. An empty file, or one holding
    // only the magic's first bytes, therefore counts as torn rather than as not a journal.
    const size_t magicSize = std::min<size_t>(static_cast<size_t>(info.st_size), kMagicSize);
    if (!platform::ReadAllAt(journalFd, header, magicSize, 0) ||
        std::memcmp(header, kMagic, magicSize) != 0)
        return JournalState::NotAJournal;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size < kHeaderSize + 4 || !platform::ReadAllAt(journalFd, header, kHeaderSize, 0))
        return JournalState::Torn;
    const CFieldReader fields({header, kHeaderSize});
    length = fields.U64(kMagicSize);
    tailOffset = fields.U64(kMagicSize + 8);
    // The stored fields must agree exactly with the file's size. Rejecting tailOffset above length
    // first keeps the subtraction from wrapping.
    if (tailOffset > length || length - tailOffset > kLargestTail ||
        size != kHeaderSize + (length - tailOffset) + 4)
        return JournalState::Torn;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(header), kHeaderSize);
    std::vector<char> buffer(kChunk);
    for (uint64_t at = kHeaderSize; at < size - 4;) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size - 4 - at, kChunk));
        if (!platform::ReadAllAt(journalFd, buffer.data(), chunk, at))
            return JournalState::Torn;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(chunk));
        at += chunk;
    }
    char trailer[4];
    if (!platform::ReadAllAt(journalFd, trailer, 4, size - 4) ||
        CFieldReader({trailer, 4}).U32(0) != static_cast<uint32_t>(crc))
        return JournalState::Torn;
    return JournalState::Complete;
}

bool RestoreFromJournal(int journalFd, int archiveFd) {
    uint64_t length = 0, tailOffset = 0;
    if (ReadJournal(journalFd, length, tailOffset) != JournalState::Complete) {
        // EINVAL is set so that a torn or foreign journal still leaves an errno with false.
        errno = EINVAL;
        return false;
    }
    uLong ignored = 0;
    // The tail is written back first and the truncation comes after, which also drops whatever was
    // appended past the old length.
    return Copy(journalFd, kHeaderSize, archiveFd, tailOffset, length - tailOffset, ignored) &&
           ftruncate(archiveFd, static_cast<off_t>(length)) == 0 && fsync(archiveFd) == 0;
}

JournalRecovery RecoverFromJournal(int folderFd, const std::string& journalName) {
    const size_t suffix = std::strlen(kJournalSuffix);
    // The name must be longer than the suffix, so a bare suffix names no archive.
    if (journalName.size() <= suffix ||
        journalName.compare(journalName.size() - suffix, suffix, kJournalSuffix) != 0)
        return JournalRecovery::NotAJournal;
    const std::string archiveName = journalName.substr(0, journalName.size() - suffix);
    platform::CFileDescriptor journal(
        openat(folderFd, journalName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    platform::CFileDescriptor archive(
        openat(folderFd, archiveName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!journal || !archive || fstat(archive.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return JournalRecovery::NotAJournal;
    uint64_t length = 0, tailOffset = 0;
    const JournalState state = ReadJournal(journal.Get(), length, tailOffset);
    if (state == JournalState::NotAJournal)
        return JournalRecovery::NotAJournal;
    if (state == JournalState::Complete && !RestoreFromJournal(journal.Get(), archive.Get()))
        return JournalRecovery::Failed;
    // A torn journal is removed without touching the archive; the folder fsync makes the removal
    // durable.
    if (unlinkat(folderFd, journalName.c_str(), 0) != 0 || fsync(folderFd) != 0)
        return JournalRecovery::Failed;
    return state == JournalState::Complete ? JournalRecovery::Restored : JournalRecovery::Discarded;
}

} // namespace zip
