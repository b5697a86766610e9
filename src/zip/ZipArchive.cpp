// CZipArchive: opening, the central directory, appending in place, closing and rolling back.
#include "zip/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/Beneath.h"
#include "platform/FileDescriptor.h"
#include "zip/MergeJournal.h"
#include "zip/VolumeNames.h"
#include "zip/ZipStreams.h"

namespace zip {
namespace {

// The end record has a fixed part plus a comment of at most 0xFFFF bytes, so it must start within
// this many bytes of the end of the last volume.
constexpr size_t kEndSearch = kEndSize + 0xFFFF;
// A central directory larger than this is taken for damage, not read into memory.
constexpr uint64_t kLargestDirectory = 256ull << 20;

} // namespace

CZipArchive::CZipArchive() = default;

// Only descriptors are closed; nothing is written and a journal stays on disk.
CZipArchive::~CZipArchive() {
    CloseVolumes();
}

void CZipArchive::CloseVolumes() {
    for (VOLUME& volume : m_volumes)
        if (volume.fd >= 0)
            close(volume.fd);
    // A journal still there stays on disk for the next start.
    if (m_nJournalFd >= 0)
        close(m_nJournalFd);
    m_nJournalFd = -1;
    m_volumes.clear();
    // Clearing the flags lets the same object be opened again.
    m_bChanged = m_bAppending = false;
}

// Returns false so callers can write "return Damaged(...)"; the error carries no errno.
bool CZipArchive::Damaged(const std::string& why) {
    m_error = {ZipFailure::Damaged, m_strPath, 0,
               m_strPath + ": damaged or unreadable archive (" + why + ")"};
    return false;
}

bool CZipArchive::Misuse(const std::string& what) {
    m_error = {ZipFailure::Misuse, m_strPath, 0,
               m_strPath + ": wrong use of the archive (" + what + ")"};
    return false;
}

bool CZipArchive::FileError(const std::string& what, int error) {
    m_error = {ZipFailure::FileError, m_strPath, error, what + ": " + std::strerror(error)};
    return false;
}

// A copy is returned; with names kept as stored it is byte for byte the stored name.
std::string CZipArchive::GetEntryName(uint32_t index) const {
    std::string name = m_entries[index].strStoredName;
    if (!m_bKeepStoredNames)
        for (char& c : name)
            if (c == '/')
                c = '\\';
    return name;
}

bool CZipArchive::IsDirectory(uint32_t index) const {
    const ZIP_ENTRY_INFO& entry = m_entries[index];
    // The high byte of "version made by" is 3 for Unix, whose mode sits in the top 16 bits of the
    // external attributes: 0x41ED0000 gives mode 040755, a directory. Bit 0x10 is the DOS
    // directory flag.
    const bool madeByUnix = (entry.nVersionMadeBy >> 8) == 3;
    if ((entry.nExternalAttributes & 0x10) ||
        (madeByUnix && S_ISDIR(entry.nExternalAttributes >> 16)))
        return true;
    const std::string& name = entry.strStoredName;
    // A trailing separator counts only when names are not kept as stored.
    return !m_bKeepStoredNames && !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool CZipArchive::Open(const std::string& path, OpenMode mode) {
    // An archive object may be opened again once closed or rolled back.
    m_strPath = path;
    m_mode = mode;
    m_error = {};
    m_end = {};
    m_entries.clear();
    m_nOldEntries = 0;
    m_nWriteOffset = 0;
    m_bChanged = m_bAppending = false;
    if (!OpenVolumes(path, mode))
        return false;
    // A new archive counts as changed and appending from the start, so Close writes a directory
    // even with no entries.
    if (mode == OpenMode::Create) {
        m_bChanged = m_bAppending = true;
        return true;
    }
    return ReadEnd() && ReadDirectory();
}

int CZipArchive::OpenFile(const std::string& path, int flags, mode_t mode) const {
    // Without a root the path is opened as given. With root "/data/", "/data/pkg/a.zip" opens
    // "pkg/a.zip" beneath it, "/data" opens the root itself, and any other path fails with EXDEV.
    if (m_nRootFd < 0)
        return open(path.c_str(), flags | O_CLOEXEC, mode);
    if (path.rfind(m_strRootPath, 0) == 0)
        return platform::OpenBeneath(m_nRootFd, path.substr(m_strRootPath.size()), flags, mode);
    if (path + "/" == m_strRootPath)
        return platform::OpenBeneath(m_nRootFd, "", flags, mode);
    errno = EXDEV;
    return -1;
}

int CZipArchive::OpenArchiveFolder() const {
    const std::string folder = platform::ParentOf(m_strPath);
    return OpenFile(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
}

bool CZipArchive::BeginJournal() {
    const std::string journal = m_strPath + kJournalSuffix;
    // The journal is truncated on creation and never follows a symbolic link at its own name.
    m_nJournalFd = OpenFile(journal, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (m_nJournalFd < 0)
        return FileError("cannot create " + journal, errno);
    const platform::CFileDescriptor folder(OpenArchiveFolder());
    // The journal takes the last volume's bytes from the old directory offset to its old size; the
    // folder is then flushed so the journal's name is on disk before PrepareAppend truncates the
    // archive.
    if (!WriteJournal(m_nJournalFd, m_volumes.back().fd, m_end.nDirectoryOffset,
                      m_volumes.back().nSize) ||
        !folder || fsync(folder.Get()) != 0)
        return FileError("cannot write " + journal, errno);
    return true;
}

bool CZipArchive::EndJournal() {
    // No journal open means nothing to remove, which counts as success.
    if (m_nJournalFd < 0)
        return true;
    close(m_nJournalFd);
    m_nJournalFd = -1;
    const std::string journal = m_strPath + kJournalSuffix;
    const platform::CFileDescriptor folder(OpenArchiveFolder());
    // The name is removed relative to the opened folder and the removal flushed, so a later start
    // does not find a journal for an archive that is already whole.
    if (!folder || unlinkat(folder.Get(), platform::LastComponent(journal).c_str(), 0) != 0 ||
        fsync(folder.Get()) != 0)
        return FileError("cannot remove " + journal, errno);
    return true;
}

bool CZipArchive::OpenVolumes(const std::string& path, OpenMode mode) {
    const int flags = mode == OpenMode::Read     ? O_RDONLY
                      : mode == OpenMode::Update ? O_RDWR
                                                 : O_RDWR | O_CREAT | O_TRUNC;
    VOLUME volume{path, OpenFile(path, flags, 0644), 0};
    if (volume.fd < 0)
        return FileError("cannot open " + path, errno);
    struct stat info {};
    if (fstat(volume.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A file that is not regular reports EISDIR when errno holds nothing.
        const int error = errno ? errno : EISDIR;
        close(volume.fd);
        return FileError("cannot open " + path, error);
    }
    volume.nSize = static_cast<uint64_t>(info.st_size);
    m_volumes.push_back(volume);
    return true;
}

bool CZipArchive::ReadAt(uint32_t disk, uint64_t offset, void* data, size_t size) {
    auto* out = static_cast<uint8_t*>(data);
    while (size > 0) {
        if (disk >= m_volumes.size())
            return Damaged("data beyond the last volume");
        const VOLUME& volume = m_volumes[disk];
        // Volumes count as one run of bytes: with two 100-byte volumes, disk 0 offset 150 is read
        // as disk 1 offset 50.
        if (offset >= volume.nSize) {
            offset -= volume.nSize;
            ++disk;
            continue;
        }
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size, volume.nSize - offset));
        const ssize_t n = pread(volume.fd, out, chunk, static_cast<off_t>(offset));
        // An interrupted read is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileError("cannot read " + volume.strPath, errno);
        // A read of zero bytes before size is filled means the file is shorter than its records
        // claim.
        if (n == 0)
            return Damaged("the file ends early");
        out += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool CZipArchive::ReadEnd() {
    const VOLUME& last = m_volumes.back();
    const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(last.nSize, kEndSearch));
    std::string tail(tailSize, '\0');
    // Only the given file is open at this point, so disk 0 is the last volume.
    if (!ReadAt(0, last.nSize - tailSize, tail.data(), tailSize))
        return false;
    size_t at = std::string::npos;
    // The scan runs backward from the last position where a whole end record fits and takes the
    // first signature whose comment length stays within the tail; a tail shorter than kEndSize
    // never matches.
    for (size_t i = tailSize >= kEndSize ? tailSize - kEndSize + 1 : 0; i-- > 0;) {
        CFieldReader fields(std::string_view(tail).substr(i));
        if (fields.U32(0) == kEndSignature && i + kEndSize + fields.U16(20) <= tailSize) {
            at = i;
            break;
        }
    }
    if (at == std::string::npos)
        return Damaged("no end of central directory");
    CFieldReader end(std::string_view(tail).substr(at));
    m_end.nThisDisk = end.U16(4);
    m_end.nDirectoryDisk = end.U16(6);
    m_end.nEntries = end.U16(10);
    m_end.nDirectorySize = end.U32(12);
    m_end.nDirectoryOffset = end.U32(16);
    // nEndOffset is absolute within the last volume, not within the tail.
    m_end.nEndOffset = last.nSize - tailSize + at;
    m_end.strComment = tail.substr(at + kEndSize, end.U16(20));

    // A ZIP64 locator right before the end record points to the ZIP64 end record.
    std::optional<std::pair<uint32_t, uint64_t>> zip64;
    if (at >= kZip64LocatorSize) {
        CFieldReader locator(std::string_view(tail).substr(at - kZip64LocatorSize));
        if (locator.U32(0) == kZip64LocatorSignature) {
            zip64 = {locator.U32(4), locator.U64(8)};
            // The locator holds the ZIP64 end record's disk, its offset and the total number of
            // disks; the last disk is that total minus one.
            m_end.nThisDisk = locator.U32(16) > 0 ? locator.U32(16) - 1 : 0;
        }
    }
    if (m_end.nThisDisk > 0) {
        if (m_mode != OpenMode::Read)
            return Damaged("a split archive cannot be changed");
        if (m_end.nThisDisk > 0xFFFF)
            return Damaged("too many volumes");
        const VOLUME lastVolume = m_volumes.back();
        m_volumes.clear();
        // With nThisDisk 2, ".z01" and ".z02" are opened as disks 0 and 1 and the ".zip" given to
        // Open goes back as disk 2.
        for (uint32_t number = 1; number <= m_end.nThisDisk; ++number)
            if (!OpenVolumes(VolumePath(lastVolume.strPath, static_cast<int32_t>(number)),
                             OpenMode::Read))
                return false;
        m_volumes.push_back(lastVolume);
    }
    if (zip64) {
        std::string record(kZip64EndSize, '\0');
        if (!ReadAt(zip64->first, zip64->second, record.data(), record.size()))
            return false;
        CFieldReader fields(record);
        if (fields.U32(0) != kZip64EndSignature)
            return Damaged("broken ZIP64 end record");
        // The ZIP64 record's fields replace the 16- and 32-bit ones read above.
        m_end.nDirectoryDisk = fields.U32(20);
        m_end.nEntries = fields.U64(32);
        m_end.nDirectorySize = fields.U64(40);
        m_end.nDirectoryOffset = fields.U64(48);
    }
    return true;
}

bool CZipArchive::ReadDirectory() {
    uint64_t available = 0;
    for (size_t disk = m_end.nDirectoryDisk; disk < m_volumes.size(); ++disk)
        available += m_volumes[disk].nSize;
    // The offset is checked before it is subtracted so the unsigned difference cannot wrap. Each
    // central header takes at least kCentralHeaderSize bytes, which bounds the entry count and
    // thus the reserve below.
    if (m_end.nDirectoryDisk >= m_volumes.size() || m_end.nDirectorySize > kLargestDirectory ||
        m_end.nDirectoryOffset > available ||
        m_end.nDirectorySize > available - m_end.nDirectoryOffset ||
        m_end.nEntries > m_end.nDirectorySize / kCentralHeaderSize)
        return Damaged("the central directory does not fit the file");
    std::string directory(static_cast<size_t>(m_end.nDirectorySize), '\0');
    if (!ReadAt(m_end.nDirectoryDisk, m_end.nDirectoryOffset, directory.data(), directory.size()))
        return false;
    m_entries.reserve(static_cast<size_t>(m_end.nEntries));
    std::string_view rest(directory);
    for (uint64_t i = 0; i < m_end.nEntries; ++i) {
        size_t consumed = 0;
        std::optional<ZIP_ENTRY_INFO> entry = ParseCentralHeader(rest, consumed);
        if (!entry)
            return Damaged("broken central directory entry " + std::to_string(i));
        m_entries.push_back(std::move(*entry));
        // Each parsed header's length moves the view to the next one.
        rest.remove_prefix(consumed);
    }
    // The count read at open is what RollBack trims the entry list back to.
    m_nOldEntries = m_entries.size();
    return true;
}

bool CZipArchive::DataStart(const ZIP_ENTRY_INFO& entry, uint32_t& disk, uint64_t& offset) {
    uint8_t header[kLocalHeaderSize];
    if (entry.nDiskStart >= m_volumes.size() ||
        !ReadAt(entry.nDiskStart, entry.nLocalOffset, header, sizeof header))
        return Damaged("an entry's local header lies outside the archive");
    CFieldReader fields(std::string_view(reinterpret_cast<const char*>(header), sizeof header));
    if (fields.U32(0) != kLocalHeaderSignature)
        return Damaged("broken local header");
    disk = entry.nDiskStart;
    // The local header's own name (offset 26) and extra field (offset 28) lengths are used, which
    // can differ from the central directory's.
    offset = entry.nLocalOffset + kLocalHeaderSize + fields.U16(26) + fields.U16(28);
    // The stored bytes must lie within the volumes.
    uint64_t available = 0;
    for (size_t d = disk; d < m_volumes.size(); ++d)
        available += m_volumes[d].nSize;
    if (offset > available || entry.nCompressedSize > available - offset)
        return Damaged("an entry's data runs past the end of the archive");
    if (entry.IsEncrypted() && entry.nCompressedSize < kEncryptionHeaderSize)
        return Damaged("an encrypted entry without its header");
    return true;
}

bool CZipArchive::PrepareAppend() {
    if (m_mode == OpenMode::Read)
        return Misuse("the archive is open for reading only");
    // Journalling and truncating happen only once per open.
    if (m_bAppending)
        return true;
    // The old central directory is cut off where the first new entry begins, once the
    // journal holds it on disk.
    VOLUME& volume = m_volumes.back();
    if (!BeginJournal())
        return false;
    // The journal is written first, so the old directory cut off here can always be put back.
    if (ftruncate(volume.fd, static_cast<off_t>(m_end.nDirectoryOffset)) != 0)
        return FileError("cannot change " + m_strPath, errno);
    m_nWriteOffset = m_end.nDirectoryOffset;
    m_bAppending = m_bChanged = true;
    return true;
}

bool CZipArchive::Append(const void* data, size_t size) {
    VOLUME& volume = m_volumes.back();
    if (!platform::WriteAllAt(volume.fd, data, size, m_nWriteOffset))
        return FileError("cannot write " + m_strPath, errno);
    m_nWriteOffset += size;
    // The volume size only grows here, keeping DataStart and ReadAt in step with the file.
    volume.nSize = std::max(volume.nSize, m_nWriteOffset);
    return true;
}

void CZipArchive::SetComment(std::string comment) {
    // The end record keeps the comment length in 16 bits, so longer comments are cut to 65535
    // bytes.
    comment.resize(std::min<size_t>(comment.size(), 0xFFFF));
    m_end.strComment = std::move(comment);
    m_bChanged = true;
}

bool CZipArchive::Close() {
    m_pReading.reset();
    bool ok = !m_pWriting || EndEntry();
    if (ok && m_bChanged) {
        // A change to the comment alone still journals and cuts the old directory before writing
        // the new one.
        ok = PrepareAppend();
        const uint64_t directoryOffset = m_nWriteOffset;
        std::string chunk;
        for (size_t i = 0; ok && i < m_entries.size(); ++i) {
            chunk += CentralHeader(m_entries[i]);
            // The directory goes out in pieces of at least 1 MiB, with the remainder after the
            // last entry; with no entries nothing is written here.
            if (chunk.size() >= (1u << 20) || i + 1 == m_entries.size()) {
                ok = Append(chunk);
                chunk.clear();
            }
        }
        const uint64_t directorySize = m_nWriteOffset - directoryOffset;
        ok = ok &&
             Append(EndRecords(m_entries.size(), directorySize, directoryOffset, m_end.strComment));
        VOLUME& volume = m_volumes.back();
        // The file is cut right after the end records so nothing lies past them, then flushed
        // before the journal is removed.
        if (ok && (ftruncate(volume.fd, static_cast<off_t>(m_nWriteOffset)) != 0 ||
                   fsync(volume.fd) != 0))
            ok = FileError("cannot write " + m_strPath, errno);
        // Only a whole archive on disk lets its journal go.
        ok = ok && EndJournal();
    }
    // A directory that could not be written leaves the archive open for a roll-back.
    if (!ok && m_bAppending)
        return false;
    CloseVolumes();
    return ok;
}

bool CZipArchive::RollBack() {
    m_pReading.reset();
    m_pWriting.reset();
    bool ok = true;
    if (m_mode == OpenMode::Create) {
        // A created file already gone is not a failure.
        if (unlink(m_strPath.c_str()) != 0 && errno != ENOENT)
            ok = FileError("cannot remove " + m_strPath, errno);
    } else if (m_mode == OpenMode::Update && m_bAppending) {
        VOLUME& volume = m_volumes.back();
        // The archive gets its old tail back from the journal and the journal is removed; entries
        // added since Open are dropped from the list.
        if (!RestoreFromJournal(m_nJournalFd, volume.fd) || !EndJournal())
            ok = FileError("cannot restore " + m_strPath, errno);
        m_entries.resize(m_nOldEntries);
    }
    CloseVolumes();
    return ok;
}

bool IsContainedName(const std::string& name) {
    // Rejects an empty name, a leading separator of either kind and a drive letter in second
    // place.
    if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':'))
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    size_t start = 0;
    // Each part between separators is checked; "a/../b" fails on its middle part, while "a..b" and
    // an empty part after a trailing separator pass. start passes the name's size after the last
    // part, which ends the loop.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

uint32_t NewFileMode(const ZIP_ENTRY_INFO& entry) {
    const bool madeByUnix = (entry.nVersionMadeBy >> 8) == 3;
    const uint32_t recorded = (entry.nExternalAttributes >> 16) & 07777;
    // The owner may always read and replace what the update installs.
    return madeByUnix && recorded != 0 ? (recorded & 0755) | 0600 : 0644;
}

void DosDateTime(int64_t unixTime, uint16_t& date, uint16_t& time) {
    const time_t seconds = static_cast<time_t>(unixTime);
    tm local{};
    localtime_r(&seconds, &local);
    // Moments before 1980 cannot be expressed, since the year is stored as an offset from 1980.
    if (local.tm_year < 80) {
        date = (1 << 5) | 1; // 1980-01-01, the format's first day
        time = 0;
        return;
    }
    date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                 local.tm_mday);
    // Seconds are kept at two-second resolution: 13:45:31 gives (13 << 11) | (45 << 5) | 15 =
    // 28079.
    time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

} // namespace zip
