// CZipArchive: reading entries, as a stream or into the file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/Beneath.h"
#include "platform/FileDescriptor.h"
#include "platform/PathCase.h"
#include "zip/ZipArchive.h"
#include "zip/ZipStreams.h"

namespace zip {
namespace {

// The size of the buffer that stored bytes are read through, before the decoder sees them.
constexpr size_t kInputChunk = 65536;

} // namespace

bool CZipArchive::OpenEntry(uint32_t index) {
    // Any entry already open is dropped first, so a failed open leaves no entry open.
    m_pReading.reset();
    if (index >= m_entries.size())
        return Misuse("no entry " + std::to_string(index));
    auto reading = std::make_unique<READING>();
    reading->nIndex = index;
    const ZIP_ENTRY_INFO& entry = m_entries[index];
    if (!DataStart(entry, reading->nDisk, reading->nOffset))
        return false;
    // This is the stored length, encryption header included; reading stops once it is used up.
    reading->nRemaining = entry.nCompressedSize;
    std::string why;
    // The decoder takes the password, when there is one, and reports why it refuses an entry; the
    // reason is recorded as damage.
    if (!reading->decoder.Start(entry, m_password ? &*m_password : nullptr, why))
        return Damaged(why);
    reading->input.resize(kInputChunk);
    m_pReading = std::move(reading);
    return true;
}

// The decoder is refilled only after it has used all of its input. The result is shorter than size
// only when the stored bytes run out, and 0 means the entry is at its end.
ptrdiff_t CZipArchive::ReadEntry(void* buffer, size_t size) {
    if (!m_pReading) {
        Misuse("no entry is open");
        return -1;
    }
    READING& reading = *m_pReading;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t produced = 0;
    while (produced < size) {
        if (reading.decoder.InputUsed()) {
            // Nothing stored remains and the decoder's input is used up, so the loop stops with a
            // short count.
            if (reading.nRemaining == 0)
                break;
            const size_t chunk =
                static_cast<size_t>(std::min<uint64_t>(reading.nRemaining, reading.input.size()));
            if (!ReadAt(reading.nDisk, reading.nOffset, reading.input.data(), chunk))
                return -1;
            reading.nOffset += chunk;
            reading.nRemaining -= chunk;
            reading.decoder.SetInput(reading.input.data(), chunk);
        }
        std::string why;
        const ptrdiff_t n = reading.decoder.Decode(out + produced, size - produced, why);
        if (n < 0) {
            Damaged(why);
            return -1;
        }
        produced += static_cast<size_t>(n);
    }
    return static_cast<ptrdiff_t>(produced);
}

// The state is moved out first, so the entry is closed even if Finish reports damage.
bool CZipArchive::CloseEntry() {
    if (!m_pReading)
        return Misuse("no entry is open");
    std::unique_ptr<READING> reading = std::move(m_pReading);
    std::string why;
    return reading->decoder.Finish(why) || Damaged(why);
}

bool CZipArchive::ExtractFile(uint32_t index, const std::string& folder, bool keepFolders,
                              const std::string* newName, const ExtractProgress& progress,
                              size_t bufferSize) {
    if (index >= m_entries.size())
        return Misuse("no entry " + std::to_string(index));
    // Without keepFolders only the last component is kept. So "a/b/c.txt" lands as "c.txt"
    // directly in folder.
    std::string name = platform::ForwardSlashes(newName ? *newName : GetEntryName(index));
    if (!keepFolders)
        name = platform::LastComponent(name);
    std::error_code error;
    // Any error here is ignored; the open that follows reports a folder that could not be made.
    std::filesystem::create_directories(folder, error);
    platform::CFileDescriptor root(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        return FileError("cannot create " + folder, errno);
    return ExtractFile(index, root.Get(), name, progress, bufferSize);
}

// The name is resolved beneath rootFd through the platform helpers, which create missing folders
// on the way.
bool CZipArchive::ExtractFile(uint32_t index, int rootFd, const std::string& relativeName,
                              const ExtractProgress& progress, size_t bufferSize) {
    if (index >= m_entries.size())
        return Misuse("no entry " + std::to_string(index));
    const std::string name = platform::ForwardSlashes(relativeName);
    // A directory entry only creates the folder and closes the descriptor at once; no data is
    // read.
    if (IsDirectory(index)) {
        return platform::CFileDescriptor(platform::OpenFolderBeneath(rootFd, name, true)) ||
               FileError("cannot create " + name, errno);
    }
    const std::string parent = platform::ParentOf(name);
    const std::string leaf = platform::LastComponent(name);
    platform::CFileDescriptor folder(platform::OpenFolderBeneath(rootFd, parent, true));
    if (!folder)
        return FileError("cannot create " + parent, errno);

    // The content goes to "<target>.temp" first and replaces the target only when whole
    // and right: a failure never leaves a half-written file under the target's name.
    const std::string temp = leaf + ".temp";
    platform::CFileDescriptor file(openat(
        folder.Get(), temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        return FileError("cannot create " + name + ".temp", errno);
    // A file it replaces gives it its own bits instead, when it takes its place.
    bool ok = fchmod(file.Get(), NewFileMode(m_entries[index])) == 0 ||
              FileError("cannot create " + name, errno);
    const uint64_t size = m_entries[index].nUncompressedSize;
    // At least one byte: with an empty buffer ReadEntry would return 0, which is never less than 0
    // bytes, and the loop would not end.
    std::vector<uint8_t> buffer(std::max<size_t>(bufferSize, 1));
    uint64_t written = 0;
    ok = ok && OpenEntry(index);
    while (ok) {
        const ptrdiff_t n = ReadEntry(buffer.data(), buffer.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (n > 0 && !platform::WriteAll(file.Get(), {reinterpret_cast<char*>(buffer.data()),
                                                      static_cast<size_t>(n)})) {
            ok = FileError("cannot write " + name + ".temp", errno);
            break;
        }
        written += static_cast<uint64_t>(n);
        if (progress)
            progress(written, size);
        // A short read means the entry is at its end, because ReadEntry fills the whole buffer
        // otherwise.
        if (static_cast<size_t>(n) < buffer.size())
            break;
    }
    ok = ok && CloseEntry();
    // CloseEntry is skipped when ok is already false, so any open entry is dropped here.
    m_pReading.reset();
    // A close error counts only when nothing failed earlier, so the first error is the one
    // reported.
    if (close(file.Release()) != 0 && ok)
        ok = FileError("cannot write " + name + ".temp", errno);
    if (ok && !platform::ReplaceBeneath(folder.Get(), temp, leaf))
        ok = FileError("cannot replace " + name, errno);
    // On any failure the temp file is removed, and the target is never touched.
    if (!ok)
        unlinkat(folder.Get(), temp.c_str(), 0);
    return ok;
}

} // namespace zip
