// APPNOTE's traditional PKWARE encryption: three 32-bit keys set from a password and
// updated by every plain byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zip {

class CZipCrypto {
public:
    // Sets the keys afresh from the password (all of its bytes, zero bytes included).
    void Init(std::string_view password);

    uint8_t DecryptByte(uint8_t cipher) {
        const uint8_t plain = cipher ^ KeyStream();
        UpdateKeys(plain);
        return plain;
    }
    uint8_t EncryptByte(uint8_t plain) {
        const uint8_t cipher = plain ^ KeyStream();
        UpdateKeys(plain);
        return cipher;
    }
    void Decrypt(uint8_t* data, size_t size);
    void Encrypt(uint8_t* data, size_t size);

private:
    uint8_t KeyStream() const {
        const uint32_t temp = (m_keys[2] & 0xFFFF) | 2;
        return static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
    }
    void UpdateKeys(uint8_t plain);

    uint32_t m_keys[3] = {};
};

// CRC-32 as ZIP uses it, continued from crc (0 to start).
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

} // namespace zip
