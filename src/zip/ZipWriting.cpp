// CZipArchive: writing new entries, and copying entries between archives as they are.
#include "platform/PathCase.h"
#include "zip/EntryVerifier.h"
#include "zip/ZipArchive.h"
#include "zip/ZipStreams.h"

namespace zip {
namespace {

// Entries announced at 2 GiB or more get ZIP64 sizes reserved in their local header: their
// compressed size may pass 4 GiB.
constexpr uint64_t kReserveZip64 = 1ull << 31;
// The size of a scratch buffer, 256 KiB, used when the caller supplies none and for inline
// decoding while copying.
constexpr size_t kScratch = 256 * 1024;

} // namespace

// Any entry in progress is ended first. From `from`, only the name, the times and the attributes
// are used, and its size only decides the ZIP64 reservation. The method is always deflate. For
// example, an announced 3 GiB reserves ZIP64 sizes, while an announced 1 GiB entry that grows to 4
// GiB fails in EndEntry.
bool CZipArchive::BeginEntry(const ZIP_ENTRY_INFO& from) {
    if (m_pWriting && !EndEntry())
        return false;
    if (!PrepareAppend())
        return false;
    auto writing = std::make_unique<WRITING>();
    ZIP_ENTRY_INFO& entry = writing->entry;
    entry.strStoredName =
        m_bKeepStoredNames ? from.strStoredName : platform::ForwardSlashes(from.strStoredName);
    entry.nVersionMadeBy = from.nVersionMadeBy;
    entry.nTime = from.nTime;
    entry.nDate = from.nDate;
    entry.nInternalAttributes = from.nInternalAttributes;
    entry.nExternalAttributes = from.nExternalAttributes;
    // The sizes follow the data, so the encryption header ends with the time's high byte.
    entry.nFlags = kFlagDescriptor | (m_password ? kFlagEncrypted : 0);
    entry.nMethod = kMethodDeflated;
    entry.nLocalOffset = m_nWriteOffset;
    writing->bZip64 = from.nUncompressedSize >= kReserveZip64;
    if (!Append(LocalHeader(entry, writing->bZip64)))
        return false;
    // The data starts after the local header, so the compressed size measured from here includes
    // whatever the encoder's Start writes.
    writing->nDataStart = m_nWriteOffset;
    if (!writing->encoder.Start(m_password ? &*m_password : nullptr, entry.CheckByte(),
                                writing->out))
        return FileError("cannot start an entry in " + m_strPath, EIO);
    m_pWriting = std::move(writing);
    return Append(m_pWriting->out);
}

bool CZipArchive::WriteEntry(const void* data, size_t size) {
    if (!m_pWriting)
        return Misuse("no entry is being written");
    WRITING& writing = *m_pWriting;
    // out is reused for each call and holds only this call's output.
    writing.out.clear();
    if (!writing.encoder.Encode(static_cast<const uint8_t*>(data), size, false, writing.out))
        return FileError("cannot compress into " + m_strPath, EIO);
    return Append(writing.out);
}

bool CZipArchive::EndEntry() {
    if (!m_pWriting)
        return Misuse("no entry is being written");
    // The state is moved out, so a failure below drops the entry and leaves no entry open.
    std::unique_ptr<WRITING> writing = std::move(m_pWriting);
    writing->out.clear();
    if (!writing->encoder.Encode(nullptr, 0, true, writing->out))
        return FileError("cannot compress into " + m_strPath, EIO);
    if (!Append(writing->out))
        return false;
    ZIP_ENTRY_INFO& entry = writing->entry;
    entry.nCrc = writing->encoder.Crc();
    entry.nUncompressedSize = writing->encoder.ContentSize();
    // This is every byte appended since the data start, encryption header and final flush
    // included.
    entry.nCompressedSize = m_nWriteOffset - writing->nDataStart;
    if (!writing->bZip64 &&
        (entry.nCompressedSize >= 0xFFFFFFFF || entry.nUncompressedSize >= 0xFFFFFFFF))
        return FileError("an entry grew past the size it announced in " + m_strPath, EFBIG);
    if (!Append(DataDescriptor(entry, writing->bZip64)))
        return false;
    // The entry is listed only after its descriptor is written, so a failed entry never reaches
    // the central directory.
    m_entries.push_back(std::move(entry));
    return true;
}

// Reads the entry's stored bytes in buffer-sized chunks and passes each chunk to sink. A stop
// clears m_error before returning false, so an empty error tells a stop apart from a failure.
bool CZipArchive::ReadStored(const ZIP_ENTRY_INFO& entry, std::vector<uint8_t>& buffer,
                             const StopCheck& stop,
                             const std::function<bool(uint8_t*, size_t)>& sink) {
    uint32_t disk = 0;
    uint64_t offset = 0;
    if (!DataStart(entry, disk, offset))
        return false;
    if (buffer.empty())
        buffer.resize(kScratch);
    for (uint64_t remaining = entry.nCompressedSize; remaining > 0;) {
        if (stop && stop()) {
            m_error = {};
            return false;
        }
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(remaining, buffer.size()));
        if (!ReadAt(disk, offset, buffer.data(), chunk))
            return false;
        offset += chunk;
        remaining -= chunk;
        if (!sink(buffer.data(), chunk))
            return false;
    }
    return true;
}

bool CZipArchive::VerifyEntry(uint32_t index, std::vector<uint8_t>& buffer, CVerifierPool& verifier,
                              const StopCheck& stop) {
    if (index >= m_entries.size())
        return Misuse("no entry " + std::to_string(index));
    const ZIP_ENTRY_INFO& entry = m_entries[index];
    const uint32_t handle = verifier.Begin(entry, m_password ? &*m_password : nullptr, m_strPath);
    const bool read = ReadStored(entry, buffer, stop, [&](uint8_t* data, size_t size) {
        verifier.Feed(handle, data, size);
        return true;
    });
    // End is called even when the read failed, so the pool's handle is always released.
    verifier.End(handle);
    return read;
}

// The stored bytes are copied unchanged, so the compression and encryption are carried over. The
// extra fields and comment are dropped, and the local offset becomes this archive's write offset.
bool CZipArchive::CopyEntry(CZipArchive& source, uint32_t index, std::vector<uint8_t>& buffer,
                            const StopCheck& stop, CVerifierPool* verifier) {
    m_error = {};
    if (m_pWriting && !EndEntry())
        return false;
    if (!PrepareAppend())
        return false;
    if (index >= source.m_entries.size()) {
        source.Misuse("no entry " + std::to_string(index));
        m_error = source.m_error;
        return false;
    }
    ZIP_ENTRY_INFO entry = source.m_entries[index];
    const std::string* password = source.m_password ? &*source.m_password : nullptr;
    CEntryDecoder inline_;
    std::string why;
    // With no pool, the bytes are decoded on the side to check them; with a pool, checking is left
    // to it.
    if (!verifier && !inline_.Start(entry, password, why)) {
        source.Damaged(why);
        m_error = source.m_error;
        return false;
    }
    const uint32_t handle = verifier ? verifier->Begin(entry, password, source.m_strPath) : 0;
    entry.strExtra.clear();
    entry.strComment.clear();
    entry.nLocalOffset = m_nWriteOffset;
    // ZIP64 is chosen from the real sizes, which are already known when an entry is copied.
    const bool zip64 = entry.nCompressedSize >= 0xFFFFFFFF || entry.nUncompressedSize >= 0xFFFFFFFF;
    bool ok = Append(LocalHeader(entry, zip64));
    std::vector<uint8_t> scratch(verifier ? 0 : kScratch);
    bool damaged = false;
    // The stored bytes go out as they are; then they are checked on the side.
    ok = ok &&
         source.ReadStored(source.m_entries[index], buffer, stop, [&](uint8_t* data, size_t size) {
             if (!Append(data, size))
                 return false;
             if (verifier) {
                 verifier->Feed(handle, data, size);
                 return true;
             }
             inline_.SetInput(data, size);
             while (!inline_.InputUsed())
                 if (inline_.Decode(scratch.data(), scratch.size(), why) < 0)
                     return !(damaged = true);
             return true;
         });
    if (verifier)
        verifier->End(handle);
    if (ok && !verifier && !inline_.Finish(why))
        damaged = true;
    if (damaged) {
        source.Damaged(why);
        m_error = source.m_error;
        return false;
    }
    if (!ok) {
        // After a stop or a failure of this archive's own Append, the source has no error, and
        // this archive's m_error is kept.
        if (source.m_error)
            m_error = source.m_error;
        return false;
    }
    // Without the source's descriptor flag, the local header already carries the CRC and sizes, so
    // no descriptor follows.
    if ((entry.nFlags & kFlagDescriptor) && !Append(DataDescriptor(entry, zip64)))
        return false;
    m_entries.push_back(std::move(entry));
    return true;
}

} // namespace zip
