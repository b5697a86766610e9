// CZipArchive: one ZIP archive per APPNOTE, open for reading, for appending in place, or
// newly created. Split archives (read only) are opened through their last volume ".zip";
// the earlier volumes "<title>.z01", "<title>.z02", ... lie in the same folder.
//
// Every call returns its result; a failure leaves its description in LastError(): the
// archive is damaged or unreadable, or the file system refused. One thread per archive.
// Every offset and size read from an archive is checked against the files before it is
// used: a damaged archive is reported, never a crash, a hang or a huge allocation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zip/EntryCodec.h"
#include "zip/ZipError.h"
#include "zip/ZipFormat.h"

namespace zip {

enum class OpenMode { Read, Update, Create };

class CVerifierPool;

class CZipArchive {
public:
    CZipArchive();
    // Dropping an archive without closing it writes nothing more.
    ~CZipArchive();
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    // Names exactly as stored (set before Open); otherwise names are handed out with "/"
    // turned into "\" and written back with "/".
    void SetKeepStoredNames(bool keep) { m_bKeepStoredNames = keep; }
    // Opens its file from the open folder rootFd, whose path is rootPath (ending in "/"),
    // never leaving it (platform/Beneath.h): the path given to Open must lie below rootPath.
    // The folder must stay open while the archive is.
    void SetRoot(int rootFd, std::string rootPath) {
        m_nRootFd = rootFd;
        m_strRootPath = std::move(rootPath);
    }
    // The password every entry is read and written with; none by default.
    void SetPassword(std::string password) { m_password = std::move(password); }

    bool Open(const std::string& path, OpenMode mode);
    // Ends an entry still being written and writes the central directory (after a change),
    // flushed to disk; an archive appended to in place then drops its journal
    // ("<path>.journal", MergeJournal.h), and that removal is flushed too. When that fails the
    // archive stays open, so that RollBack can follow.
    bool Close();
    // Puts an archive open for update back exactly as it was opened (its old length and
    // central directory, from its journal), or removes a created one.
    bool RollBack();

    uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }
    const ZIP_ENTRY_INFO& GetEntryInfo(uint32_t index) const { return m_entries[index]; }
    // The entry's name as handed out (see SetKeepStoredNames).
    std::string GetEntryName(uint32_t index) const;
    bool IsDirectory(uint32_t index) const;
    const std::string& Path() const { return m_strPath; }
    // Where the central directory begins (on its disk).
    uint64_t DirectoryOffset() const { return m_end.nDirectoryOffset; }

    // Reading an entry's content as a stream: ReadEntry returns the bytes read (fewer than
    // asked at the end) or -1; CloseEntry checks the size and CRC.
    bool OpenEntry(uint32_t index);
    ptrdiff_t ReadEntry(void* buffer, size_t size);
    bool CloseEntry();

    // Writes a new entry from the description of an entry of another archive (stored name,
    // time, attributes carried over), deflated and encrypted with this archive's password.
    bool BeginEntry(const ZIP_ENTRY_INFO& from);
    bool WriteEntry(const void* data, size_t size);
    bool EndEntry();

    // Asked before every chunk of a copy; true stops it.
    using StopCheck = std::function<bool()>;

    // Appends the entry of another archive with its stored bytes as they are (compressed and
    // encrypted: both archives must share the password), while its content is decrypted,
    // inflated and checked against its CRC on the side: here, or by the verifier when one is
    // given (its Finish then tells about the damage). buffer: the working memory for chunks.
    // A damaged source entry fails the copy (LastError names the source); a stop fails it
    // with no error.
    bool CopyEntry(CZipArchive& source, uint32_t index, std::vector<uint8_t>& buffer,
                   const StopCheck& stop = nullptr, CVerifierPool* verifier = nullptr);

    // Hands the stored bytes of an entry to the verifier, to be checked without copying them.
    bool VerifyEntry(uint32_t index, std::vector<uint8_t>& buffer, CVerifierPool& verifier,
                     const StopCheck& stop = nullptr);

    // Told the bytes written so far and the entry's size after every chunk of an extraction.
    using ExtractProgress = std::function<void(uint64_t written, uint64_t size)>;

    // Extracts an entry to relativeName ("\" or "/" separators) below the open folder rootFd,
    // never leaving it (platform/Beneath.h): missing folders are made (0755); a file is
    // replaced only once the whole content has arrived with the right CRC, and keeps its
    // permission bits; a new file takes NewFileMode of the entry. A directory entry only makes
    // the folder. Nothing is flushed: the caller decides when its writes must be on disk.
    bool ExtractFile(uint32_t index, int rootFd, const std::string& relativeName,
                     const ExtractProgress& progress = nullptr, size_t bufferSize = 65535);
    // The same below a folder given by its path (made when missing), under the entry's name
    // or newName; without keepFolders only the name's last part is used.
    bool ExtractFile(uint32_t index, const std::string& folder, bool keepFolders,
                     const std::string* newName = nullptr,
                     const ExtractProgress& progress = nullptr, size_t bufferSize = 65535);

    // The archive comment, as bytes; written on Close.
    void SetComment(std::string comment);
    const std::string& Comment() const { return m_end.strComment; }

    const ZIP_ERROR& LastError() const { return m_error; }

private:
    struct VOLUME {
        std::string strPath;
        int fd = -1;
        uint64_t nSize = 0;
    };

    bool Damaged(const std::string& why);
    bool Misuse(const std::string& what);
    // Opens a file of the archive, from the root when one is set.
    int OpenFile(const std::string& path, int flags, mode_t mode = 0) const;
    // The folder of the archive, opened, to flush or to remove the journal from.
    int OpenArchiveFolder() const;
    bool BeginJournal();
    bool EndJournal();
    bool FileError(const std::string& what, int error);
    bool OpenVolumes(const std::string& path, OpenMode mode);
    void CloseVolumes();
    bool ReadEnd();
    bool ReadDirectory();
    // Reads size bytes starting at offset of the disk, going on into the next volumes.
    bool ReadAt(uint32_t disk, uint64_t offset, void* data, size_t size);
    // Where an entry's stored bytes begin, after its local header.
    bool DataStart(const ZIP_ENTRY_INFO& entry, uint32_t& disk, uint64_t& offset);
    bool PrepareAppend();
    // Reads an entry's stored bytes chunk by chunk into buffer and hands each to sink.
    bool ReadStored(const ZIP_ENTRY_INFO& entry, std::vector<uint8_t>& buffer,
                    const StopCheck& stop, const std::function<bool(uint8_t*, size_t)>& sink);
    bool Append(const void* data, size_t size);
    bool Append(const std::string& bytes) { return Append(bytes.data(), bytes.size()); }
    bool AddEntry(ZIP_ENTRY_INFO entry, const std::string& localHeader);

    std::string m_strPath;
    int m_nRootFd = -1;
    std::string m_strRootPath;
    OpenMode m_mode = OpenMode::Read;
    bool m_bKeepStoredNames = false;
    std::optional<std::string> m_password;
    std::vector<VOLUME> m_volumes;
    ZIP_END m_end;
    std::vector<ZIP_ENTRY_INFO> m_entries;
    ZIP_ERROR m_error;

    // Appending in place: the old central directory and end records wait in the journal
    // beside the archive until Close, so that a roll-back, or the next start after a kill,
    // can put them back.
    bool m_bChanged = false;
    bool m_bAppending = false;
    int m_nJournalFd = -1;
    size_t m_nOldEntries = 0;
    uint64_t m_nWriteOffset = 0;

    // The entry being read.
    struct READING;
    std::unique_ptr<READING> m_pReading;
    // The entry being written.
    struct WRITING;
    std::unique_ptr<WRITING> m_pWriting;
};

// Whether a name (either separator) is one that may be written below a folder: not empty
// (a directory's trailing separator aside), not absolute ("/x", "\\server\x"), no drive
// ("C:x"), no ".." part, no control byte (NUL included).
bool IsContainedName(const std::string& name);

// The permission bits of a file newly made from an entry: those the archive recorded when
// it was made on Unix, at most rwxr-xr-x (never setuid, setgid or sticky) and at least
// rw------- (the owner may read and replace it); else rw-r--r--.
uint32_t NewFileMode(const ZIP_ENTRY_INFO& entry);

// The DOS date and time of a moment, as entries carry them.
void DosDateTime(int64_t unixTime, uint16_t& date, uint16_t& time);

} // namespace zip
