/*
 * Cuts a whole archive into numbered volumes plus a last volume, copying each entry's local header
 * and stored bytes unchanged and rebuilding only the central directory. CVolumeWriter holds the
 * volume being written and every path made so far. SplitArchive reads the entries through
 * CZipArchive, copies each entry's byte range from a second descriptor with ReadRange, and records
 * the disk and offset where each copy landed. Those entries then become the new central directory,
 * written with the end records into the last volume. Next must come before the first Write.
 */
#include "zip/SplitArchive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileDescriptor.h"
#include "zip/VolumeNames.h"
#include "zip/ZipArchive.h"

namespace zip {
namespace {

// The split set's first volume begins with this marker.
constexpr uint32_t kSpanningSignature = 0x08074b50;

// Each volume fills up to m_nVolumeSize bytes; Disk and Offset tell where the next byte goes, so
// they can be read before a write to learn where an entry will start.
class CVolumeWriter {
public:
    CVolumeWriter(std::string lastVolume, uint64_t volumeSize)
        : m_strLast(std::move(lastVolume)), m_nVolumeSize(volumeSize) {}
    ~CVolumeWriter() {
        if (m_fd >= 0)
            close(m_fd);
    }

    // Zero-based number of the volume being written, meaningful only after the first Next.
    uint32_t Disk() const { return static_cast<uint32_t>(m_paths.size() - 1); }
    uint64_t Offset() const { return m_nOffset; }
    // Write caps every chunk by Room, so the offset never passes the volume size.
    uint64_t Room() const { return m_nVolumeSize - m_nOffset; }
    const std::vector<std::string>& Paths() const { return m_paths; }

    // Starts the next numbered volume, or the last one.
    bool Next(bool last) {
        if (m_fd >= 0 && close(m_fd) != 0)
            return false;
        const std::string path =
            last ? m_strLast : VolumePath(m_strLast, static_cast<int32_t>(m_paths.size() + 1));
        m_paths.push_back(path);
        m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        m_nOffset = 0;
        return m_fd >= 0;
    }

    // Writes bytes, going on in new numbered volumes as each one fills.
    bool Write(const char* data, size_t size) {
        // With a volume size of 65536 and an offset of 65000, a 1000-byte write puts 536 bytes
        // here and 464 at the start of the next numbered volume.
        while (size > 0) {
            if (Room() == 0 && !Next(false))
                return false;
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size, Room()));
            if (!platform::WriteAll(m_fd, {data, chunk}))
                return false;
            data += chunk;
            size -= chunk;
            m_nOffset += chunk;
        }
        return true;
    }

    bool Finish() {
        // The descriptor is marked closed even when flushing fails, so the destructor does not
        // close it again.
        const bool ok = fsync(m_fd) == 0 && close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

private:
    std::string m_strLast;
    uint64_t m_nVolumeSize;
    std::vector<std::string> m_paths;
    int m_fd = -1;
    uint64_t m_nOffset = 0;
};

// Copies size bytes of fd, starting at offset, through a 1 MiB buffer; a read error or an early
// end of file (pread returning 0) gives false, while short reads just advance.
bool ReadRange(int fd, uint64_t offset, uint64_t size, CVolumeWriter& out) {
    std::vector<char> buffer(1 << 20);
    while (size > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size, buffer.size()));
        const ssize_t n = pread(fd, buffer.data(), chunk, static_cast<off_t>(offset));
        if (n <= 0 || !out.Write(buffer.data(), static_cast<size_t>(n)))
            return false;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace

std::vector<std::string> SplitArchive(const std::string& wholePath,
                                      const std::string& lastVolumePath, uint64_t volumeSize,
                                      ZIP_ERROR& error) {
    CZipArchive whole;
    whole.SetKeepStoredNames(true);
    if (!whole.Open(wholePath, OpenMode::Read)) {
        error = whole.LastError();
        return {};
    }
    // The whole file is opened a second time for raw copies with pread; the archive object
    // supplies only the entry list and offsets.
    const int fd = open(wholePath.c_str(), O_RDONLY | O_CLOEXEC);
    // Volumes are never made smaller than 64 KiB, whatever size is asked.
    CVolumeWriter out(lastVolumePath, std::max<uint64_t>(volumeSize, 64 * 1024));
    std::vector<ZIP_ENTRY_INFO> entries;
    bool ok = fd >= 0 && out.Next(false);
    std::string marker;
    // The marker takes the first four bytes of the first volume, so the first entry lands at
    // offset 4 of disk 0.
    PutU32(marker, kSpanningSignature);
    ok = ok && out.Write(marker.data(), marker.size());
    for (uint32_t i = 0; ok && i < whole.GetCount(); ++i) {
        ZIP_ENTRY_INFO entry = whole.GetEntryInfo(i);
        const uint64_t start = entry.nLocalOffset;
        // An entry's bytes run from its local header to the next entry's header, or to the central
        // directory for the last one, so any bytes between them come along unchanged.
        const uint64_t end = i + 1 < whole.GetCount() ? whole.GetEntryInfo(i + 1).nLocalOffset
                                                      : whole.DirectoryOffset();
        // A local header is never cut by a volume's end.
        const uint64_t header = kLocalHeaderSize + entry.strStoredName.size() + 64;
        // The fixed header, the stored name and a 64-byte margin must fit in what is left;
        // otherwise the entry starts a fresh volume.
        if (out.Room() < header)
            ok = out.Next(false);
        // The new position is taken after any volume change above and before the bytes go out.
        entry.nDiskStart = out.Disk();
        entry.nLocalOffset = out.Offset();
        ok = ok && end >= start && ReadRange(fd, start, end - start, out);
        entries.push_back(std::move(entry));
    }
    std::string directory;
    for (const ZIP_ENTRY_INFO& entry : entries)
        directory += CentralHeader(entry);
    // The last volume is opened fresh, so its central directory begins at offset 0, the offset
    // passed to EndRecords.
    ok = ok && out.Next(true);
    const uint32_t lastDisk = out.Disk();
    directory += EndRecords(entries.size(), directory.size(), 0, whole.Comment(), lastDisk);
    ok = ok && out.Write(directory.data(), directory.size()) && out.Finish();
    // errno is saved before close can change it.
    const int failure = errno;
    if (fd >= 0)
        close(fd);
    if (!ok) {
        for (const std::string& path : out.Paths())
            unlink(path.c_str());
        error = {ZipFailure::FileError, wholePath, failure,
                 "cannot write the volumes of " + lastVolumePath + ": " + std::strerror(failure)};
        return {};
    }
    return out.Paths();
}

} // namespace zip
