// The records of APPNOTE that the kit reads and writes: local and central headers, the end
// of central directory and its ZIP64 forms, data descriptors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zip {

inline constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr uint32_t kEndSignature = 0x06054b50;
inline constexpr uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr uint32_t kDescriptorSignature = 0x08074b50;
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEndSize = 22;
inline constexpr size_t kZip64EndSize = 56;
inline constexpr size_t kZip64LocatorSize = 20;
inline constexpr size_t kEncryptionHeaderSize = 12;
// Names this long or longer are not supported: such an archive counts as damaged.
inline constexpr size_t kLongestName = 8191;

inline constexpr uint16_t kFlagEncrypted = 1 << 0;
inline constexpr uint16_t kFlagDescriptor = 1 << 3;
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflated = 8;

// One entry as the central directory describes it.
struct ZIP_ENTRY_INFO {
    std::string strStoredName; // the name bytes exactly as stored
    uint16_t nVersionMadeBy = 20;
    uint16_t nVersionNeeded = 20;
    uint16_t nFlags = 0;
    uint16_t nMethod = kMethodDeflated;
    uint16_t nTime = 0;
    uint16_t nDate = 0;
    uint32_t nCrc = 0;
    uint64_t nCompressedSize = 0; // encryption header included
    uint64_t nUncompressedSize = 0;
    uint32_t nDiskStart = 0;
    uint16_t nInternalAttributes = 0;
    uint32_t nExternalAttributes = 0;
    uint64_t nLocalOffset = 0;
    std::string strExtra; // the central extra fields, ZIP64 field removed
    std::string strComment;

    bool IsEncrypted() const { return (nFlags & kFlagEncrypted) != 0; }
    // The byte the encryption header ends with: from the time when the sizes follow the
    // data, else from the CRC.
    uint8_t CheckByte() const {
        return (nFlags & kFlagDescriptor) ? static_cast<uint8_t>(nTime >> 8)
                                          : static_cast<uint8_t>(nCrc >> 24);
    }
};

// The end of the central directory, ZIP64 values merged in.
struct ZIP_END {
    uint32_t nThisDisk = 0;
    uint32_t nDirectoryDisk = 0;
    uint64_t nEntries = 0;
    uint64_t nDirectorySize = 0;
    uint64_t nDirectoryOffset = 0;
    uint64_t nEndOffset = 0; // where the end record (or ZIP64 end record) begins, on the last disk
    std::string strComment;
};

// Little-endian field access over a byte range.
class CFieldReader {
public:
    explicit CFieldReader(std::string_view bytes) : m_bytes(bytes) {}
    uint16_t U16(size_t at) const;
    uint32_t U32(size_t at) const;
    uint64_t U64(size_t at) const;

private:
    std::string_view m_bytes;
};

void PutU16(std::string& out, uint16_t value);
void PutU32(std::string& out, uint32_t value);
void PutU64(std::string& out, uint64_t value);

// Parses one central header at the start of bytes; consumed tells its whole length. nullopt
// when the record is broken (bad signature, fields running past the end, a name too long,
// a ZIP64 field missing).
std::optional<ZIP_ENTRY_INFO> ParseCentralHeader(std::string_view bytes, size_t& consumed);

// The central header of an entry, with a ZIP64 field where a size or the offset needs one.
std::string CentralHeader(const ZIP_ENTRY_INFO& entry);

// The local header of an entry whose data follows; zip64 reserves the sizes as ZIP64.
std::string LocalHeader(const ZIP_ENTRY_INFO& entry, bool zip64);

// The data descriptor after an entry's data.
std::string DataDescriptor(const ZIP_ENTRY_INFO& entry, bool zip64);

// The end records after a central directory written at offset (of the last disk, where the
// directory lies whole), with ZIP64 records when the count, the size or the offset needs them.
std::string EndRecords(uint64_t entries, uint64_t directorySize, uint64_t directoryOffset,
                       std::string_view comment, uint32_t lastDisk = 0);

} // namespace zip
