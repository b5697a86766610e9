// Turning an entry's stored bytes into its content and back: the traditional cipher with
// its 12-byte header, deflate or stored, the CRC and the sizes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "zip/ZipCrypto.h"
#include "zip/ZipFormat.h"

namespace zip {

// Stored bytes in, content out. Feed the stored bytes (encryption header included) with
// SetInput, take content with Decode until the input is used up, and Finish at the end.
class CEntryDecoder {
public:
    CEntryDecoder() = default;
    ~CEntryDecoder();
    CEntryDecoder(const CEntryDecoder&) = delete;
    CEntryDecoder& operator=(const CEntryDecoder&) = delete;

    // False, with the reason, for a method other than stored or deflated, or an encrypted
    // entry without a password.
    bool Start(const ZIP_ENTRY_INFO& entry, const std::string* password, std::string& error);

    // The next stored bytes, handed on in order; decrypted in place, so the caller's
    // buffer changes. Decode must use them up before the next call.
    void SetInput(uint8_t* data, size_t size);
    bool InputUsed() const { return m_nInput == 0; }

    // Up to capacity bytes of content; -1 when the bytes cannot be the entry's (wrong
    // password, broken deflate data, more content than announced).
    ptrdiff_t Decode(uint8_t* out, size_t capacity, std::string& error);

    // True when the whole content arrived with the announced size and CRC.
    bool Finish(std::string& error) const;

private:
    const ZIP_ENTRY_INFO* m_pEntry = nullptr;
    bool m_bEncrypted = false;
    CZipCrypto m_crypto;
    size_t m_nHeaderSeen = 0;
    bool m_bWrongPassword = false;
    bool m_bInflating = false;
    bool m_bStreamEnd = false;
    z_stream m_zstream{};
    uint8_t* m_pInput = nullptr;
    size_t m_nInput = 0;
    uint32_t m_nCrc = 0;
    uint64_t m_nProduced = 0;
};

// Content in, stored bytes out: deflate at the default level, then the cipher with a fresh
// encryption header when a password is set.
class CEntryEncoder {
public:
    CEntryEncoder() = default;
    ~CEntryEncoder();
    CEntryEncoder(const CEntryEncoder&) = delete;
    CEntryEncoder& operator=(const CEntryEncoder&) = delete;

    // The header (when encrypting) is the first output; checkByte ends it.
    bool Start(const std::string* password, uint8_t checkByte, std::string& out);
    // Appends the stored bytes for the content to out; finish flushes the rest.
    bool Encode(const uint8_t* data, size_t size, bool finish, std::string& out);

    uint32_t Crc() const { return m_nCrc; }
    uint64_t ContentSize() const { return m_nContent; }

private:
    void Emit(const uint8_t* data, size_t size, std::string& out);

    bool m_bEncrypted = false;
    CZipCrypto m_crypto;
    z_stream m_zstream{};
    bool m_bDeflating = false;
    uint32_t m_nCrc = 0;
    uint64_t m_nContent = 0;
};

} // namespace zip
