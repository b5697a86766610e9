/*
 * Builds and parses the little-endian APPNOTE records. Readers go through CFieldReader, which has
 * no bounds checks, so every parser checks lengths before it reads a field. Writers append fields
 * with PutU16/32/64 into a std::string. A 32-bit size or offset at or past 0xFFFFFFFF is written
 * as that marker, and the real value goes into a ZIP64 extra field. ParseCentralHeader reads these
 * values back in the same order that CentralHeader writes them.
 */
#include "zip/ZipFormat.h"

namespace zip {
namespace {

constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t k32 = 0xFFFFFFFF;
constexpr uint16_t k16 = 0xFFFF;

// The test uses >= because 0xFFFFFFFF is itself the marker and so can only be stored in ZIP64
// form.
bool Needs64(uint64_t value) {
    return value >= k32;
}

} // namespace

// Reads p[0] and p[1] with no check: the caller must keep at + 1 inside the range. U32 and U64 are
// built from this call and need 4 and 8 bytes.
uint16_t CFieldReader::U16(size_t at) const {
    const auto* p = reinterpret_cast<const uint8_t*>(m_bytes.data() + at);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t CFieldReader::U32(size_t at) const {
    return U16(at) | (static_cast<uint32_t>(U16(at + 2)) << 16);
}

uint64_t CFieldReader::U64(size_t at) const {
    return U32(at) | (static_cast<uint64_t>(U32(at + 4)) << 32);
}

void PutU16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void PutU32(std::string& out, uint32_t value) {
    PutU16(out, static_cast<uint16_t>(value & 0xFFFF));
    PutU16(out, static_cast<uint16_t>(value >> 16));
}

void PutU64(std::string& out, uint64_t value) {
    PutU32(out, static_cast<uint32_t>(value & k32));
    PutU32(out, static_cast<uint32_t>(value >> 32));
}

// Checks the fixed 46 bytes and the signature, then takes the three variable lengths and confirms
// that the whole record fits before it copies the name, the comment and the extra fields.
std::optional<ZIP_ENTRY_INFO> ParseCentralHeader(std::string_view bytes, size_t& consumed) {
    if (bytes.size() < kCentralHeaderSize)
        return std::nullopt;
    CFieldReader fields(bytes);
    if (fields.U32(0) != kCentralHeaderSignature)
        return std::nullopt;
    const size_t nameLength = fields.U16(28);
    const size_t extraLength = fields.U16(30);
    const size_t commentLength = fields.U16(32);
    // consumed is set before the fit check, so it also holds a value when nullopt comes back.
    consumed = kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (consumed > bytes.size() || nameLength > kLongestName)
        return std::nullopt;
    ZIP_ENTRY_INFO entry;
    entry.nVersionMadeBy = fields.U16(4);
    entry.nVersionNeeded = fields.U16(6);
    entry.nFlags = fields.U16(8);
    entry.nMethod = fields.U16(10);
    entry.nTime = fields.U16(12);
    entry.nDate = fields.U16(14);
    entry.nCrc = fields.U32(16);
    entry.nCompressedSize = fields.U32(20);
    entry.nUncompressedSize = fields.U32(24);
    entry.nDiskStart = fields.U16(34);
    entry.nInternalAttributes = fields.U16(36);
    entry.nExternalAttributes = fields.U32(38);
    entry.nLocalOffset = fields.U32(42);
    entry.strStoredName.assign(bytes.substr(kCentralHeaderSize, nameLength));
    entry.strComment.assign(
        bytes.substr(kCentralHeaderSize + nameLength + extraLength, commentLength));

    // Walk the extra fields: take the ZIP64 one apart, keep the others as they are.
    std::string_view extra = bytes.substr(kCentralHeaderSize + nameLength, extraLength);
    // Any 32-bit marker, or 0xFFFF for the disk, means a ZIP64 field must follow; the flag is
    // cleared as soon as one is seen.
    bool needSizes64 = entry.nUncompressedSize == k32 || entry.nCompressedSize == k32 ||
                       entry.nLocalOffset == k32 || entry.nDiskStart == k16;
    // Trailing bytes too few to hold a 4-byte field header are dropped without an error.
    while (extra.size() >= 4) {
        CFieldReader field(extra);
        const uint16_t id = field.U16(0);
        const size_t size = field.U16(2);
        // A field that claims more bytes than remain makes the whole header broken.
        if (4 + size > extra.size())
            return std::nullopt;
        if (id == kZip64ExtraId) {
            CFieldReader values(extra.substr(4, size));
            size_t at = 0;
            // Only values that hold the marker are taken from the field, in a fixed order. If only
            // the offset is 0xFFFFFFFF, it is read from the field's first 8 bytes. A field too
            // short for a needed value fails the parse.
            auto next64 = [&](uint64_t& value) {
                if (value != k32)
                    return true;
                if (at + 8 > size)
                    return false;
                value = values.U64(at);
                at += 8;
                return true;
            };
            if (!next64(entry.nUncompressedSize) || !next64(entry.nCompressedSize) ||
                !next64(entry.nLocalOffset))
                return std::nullopt;
            // The disk number is 4 bytes in the field, after any 8-byte values that were taken.
            if (entry.nDiskStart == k16) {
                if (at + 4 > size)
                    return std::nullopt;
                entry.nDiskStart = values.U32(at);
            }
            needSizes64 = false;
        } else {
            // Other fields are kept whole, with their 4-byte id and length, so CentralHeader can
            // write them back unchanged.
            entry.strExtra.append(extra.substr(0, 4 + size));
        }
        extra.remove_prefix(4 + size);
    }
    if (needSizes64)
        return std::nullopt;
    return entry;
}

// The ZIP64 values go in the order that ParseCentralHeader expects: uncompressed size, compressed
// size, offset. For example, a 5 GiB compressed size alone gives an 8-byte field, so 12 bytes of
// extra.
std::string CentralHeader(const ZIP_ENTRY_INFO& entry) {
    std::string zip64;
    if (Needs64(entry.nUncompressedSize))
        PutU64(zip64, entry.nUncompressedSize);
    if (Needs64(entry.nCompressedSize))
        PutU64(zip64, entry.nCompressedSize);
    if (Needs64(entry.nLocalOffset))
        PutU64(zip64, entry.nLocalOffset);
    std::string extra;
    if (!zip64.empty()) {
        PutU16(extra, kZip64ExtraId);
        PutU16(extra, static_cast<uint16_t>(zip64.size()));
        extra += zip64;
    }
    extra += entry.strExtra;

    std::string out;
    PutU32(out, kCentralHeaderSignature);
    PutU16(out, entry.nVersionMadeBy);
    // The version needed is raised to at least 45 whenever a ZIP64 field is written.
    PutU16(out,
           zip64.empty() ? entry.nVersionNeeded : std::max<uint16_t>(entry.nVersionNeeded, 45));
    PutU16(out, entry.nFlags);
    PutU16(out, entry.nMethod);
    PutU16(out, entry.nTime);
    PutU16(out, entry.nDate);
    PutU32(out, entry.nCrc);
    PutU32(out,
           Needs64(entry.nCompressedSize) ? k32 : static_cast<uint32_t>(entry.nCompressedSize));
    PutU32(out,
           Needs64(entry.nUncompressedSize) ? k32 : static_cast<uint32_t>(entry.nUncompressedSize));
    PutU16(out, static_cast<uint16_t>(entry.strStoredName.size()));
    PutU16(out, static_cast<uint16_t>(extra.size()));
    PutU16(out, static_cast<uint16_t>(entry.strComment.size()));
    // Only the low 16 bits of the disk number are written, and it never goes into the ZIP64 field.
    PutU16(out, static_cast<uint16_t>(entry.nDiskStart));
    PutU16(out, entry.nInternalAttributes);
    PutU32(out, entry.nExternalAttributes);
    PutU32(out, Needs64(entry.nLocalOffset) ? k32 : static_cast<uint32_t>(entry.nLocalOffset));
    return out + entry.strStoredName + extra + entry.strComment;
}

// With the descriptor flag set, the CRC and sizes are written as zero, because they follow the
// data. With zip64, both 32-bit sizes become 0xFFFFFFFF and a 16-byte field holds the real ones,
// which are zeros under a descriptor.
std::string LocalHeader(const ZIP_ENTRY_INFO& entry, bool zip64) {
    const bool descriptor = (entry.nFlags & kFlagDescriptor) != 0;
    std::string extra;
    if (zip64) {
        PutU16(extra, kZip64ExtraId);
        PutU16(extra, 16);
        PutU64(extra, descriptor ? 0 : entry.nUncompressedSize);
        PutU64(extra, descriptor ? 0 : entry.nCompressedSize);
    }
    std::string out;
    PutU32(out, kLocalHeaderSignature);
    PutU16(out, zip64 ? std::max<uint16_t>(entry.nVersionNeeded, 45) : entry.nVersionNeeded);
    PutU16(out, entry.nFlags);
    PutU16(out, entry.nMethod);
    PutU16(out, entry.nTime);
    PutU16(out, entry.nDate);
    PutU32(out, descriptor ? 0 : entry.nCrc);
    PutU32(out, zip64 ? k32 : descriptor ? 0 : static_cast<uint32_t>(entry.nCompressedSize));
    PutU32(out, zip64 ? k32 : descriptor ? 0 : static_cast<uint32_t>(entry.nUncompressedSize));
    PutU16(out, static_cast<uint16_t>(entry.strStoredName.size()));
    PutU16(out, static_cast<uint16_t>(extra.size()));
    return out + entry.strStoredName + extra;
}

// The size fields are 8 bytes each under zip64, otherwise 4. The caller must pass the same zip64
// choice that the entry's local header used.
std::string DataDescriptor(const ZIP_ENTRY_INFO& entry, bool zip64) {
    std::string out;
    PutU32(out, kDescriptorSignature);
    PutU32(out, entry.nCrc);
    if (zip64) {
        PutU64(out, entry.nCompressedSize);
        PutU64(out, entry.nUncompressedSize);
    } else {
        PutU32(out, static_cast<uint32_t>(entry.nCompressedSize));
        PutU32(out, static_cast<uint32_t>(entry.nUncompressedSize));
    }
    return out;
}

std::string EndRecords(uint64_t entries, uint64_t directorySize, uint64_t directoryOffset,
                       std::string_view comment, uint32_t lastDisk) {
    std::string out;
    // Even one value that is too large switches on the ZIP64 records. For example, 70000 entries
    // with a small directory at a small offset is enough.
    const bool zip64 = entries >= k16 || Needs64(directorySize) || Needs64(directoryOffset);
    // The directory and the end records lie on the last disk.
    if (zip64) {
        // The ZIP64 end record is written directly after the directory, so this is its offset,
        // which the locator points to.
        const uint64_t zip64End = directoryOffset + directorySize;
        PutU32(out, kZip64EndSignature);
        // The record's size field does not count its first 12 bytes (the signature and the size
        // field itself), so it holds 44.
        PutU64(out, kZip64EndSize - 12);
        PutU16(out, 45);
        PutU16(out, 45);
        PutU32(out, lastDisk);
        PutU32(out, lastDisk);
        PutU64(out, entries);
        PutU64(out, entries);
        PutU64(out, directorySize);
        PutU64(out, directoryOffset);
        PutU32(out, kZip64LocatorSignature);
        PutU32(out, lastDisk);
        PutU64(out, zip64End);
        // The total number of disks: the last disk is counted from zero.
        PutU32(out, lastDisk + 1);
    }
    PutU32(out, kEndSignature);
    PutU16(out, static_cast<uint16_t>(lastDisk));
    PutU16(out, static_cast<uint16_t>(lastDisk));
    // Under ZIP64 the 16-bit counts are always the marker, while the size and offset below get the
    // marker only when they actually exceed 32 bits.
    PutU16(out, zip64 ? k16 : static_cast<uint16_t>(entries));
    PutU16(out, zip64 ? k16 : static_cast<uint16_t>(entries));
    PutU32(out, zip64 && Needs64(directorySize) ? k32 : static_cast<uint32_t>(directorySize));
    PutU32(out, zip64 && Needs64(directoryOffset) ? k32 : static_cast<uint32_t>(directoryOffset));
    PutU16(out, static_cast<uint16_t>(comment.size()));
    out.append(comment);
    return out;
}

} // namespace zip
