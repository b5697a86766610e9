/*
 * Implements the traditional PKWARE cipher and a ZIP CRC-32 helper. Init seeds the three keys and
 * mixes in every password byte. Each byte encrypted or decrypted after that advances the keys with
 * its plain value, so one object must see a stream's bytes once and in order. The cipher's own CRC
 * step uses a table built on first use, while Crc32 hands the work to zlib.
 */
#include "zip/ZipCrypto.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace zip {
namespace {

const std::array<uint32_t, 256>& CrcTable() {
    // A function-local static, so the table is built once, on the first call, and C++ makes that
    // first build thread-safe.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// One step of CRC-32 over a byte, as the cipher's key schedule uses it.
uint32_t CrcByte(uint32_t crc, uint8_t byte) {
    return CrcTable()[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

} // namespace

void CZipCrypto::Init(std::string_view password) {
    m_keys[0] = 0x12345678;
    m_keys[1] = 0x23456789;
    m_keys[2] = 0x34567890;
    // Every byte goes through the schedule, so a password with an embedded zero byte gives
    // different keys from its prefix.
    for (char c : password)
        UpdateKeys(static_cast<uint8_t>(c));
}

void CZipCrypto::UpdateKeys(uint8_t plain) {
    m_keys[0] = CrcByte(m_keys[0], plain);
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813 + 1;
    m_keys[2] = CrcByte(m_keys[2], static_cast<uint8_t>(m_keys[1] >> 24));
}

void CZipCrypto::Decrypt(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i)
        data[i] = DecryptByte(data[i]);
}

void CZipCrypto::Encrypt(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i)
        data[i] = EncryptByte(data[i]);
}

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
    // zlib's CRC-32 is the ZIP one, and far faster than a byte table.
    while (size > 0) {
        // zlib takes its length as uInt, which can be narrower than size_t, so a long buffer is
        // hashed in pieces of at most 1 GiB, each continuing the previous crc.
        const uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        crc = static_cast<uint32_t>(::crc32(crc, static_cast<const Bytef*>(data), chunk));
        data = static_cast<const uint8_t*>(data) + chunk;
        size -= chunk;
    }
    return crc;
}

} // namespace zip
