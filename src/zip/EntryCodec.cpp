/*
 * Turns an entry's stored bytes into its content and back, one chunk at a time. On reading,
 * SetInput strips and checks the encryption header and decrypts each chunk in place. Decode then
 * copies the bytes (stored) or inflates them (deflated), summing the CRC and size that Finish
 * compares with the entry's record. On writing, Start emits the encryption header, Encode deflates
 * and appends, and Emit encrypts each appended piece. Both streams are raw deflate (negative
 * window bits), with no zlib header or trailer.
 */
#include "zip/EntryCodec.h"

#include <sys/random.h>

#include <algorithm>
#include <cstring>

namespace zip {

// inflateEnd runs only after a successful inflateInit2, which m_bInflating records.
CEntryDecoder::~CEntryDecoder() {
    if (m_bInflating)
        inflateEnd(&m_zstream);
}

bool CEntryDecoder::Start(const ZIP_ENTRY_INFO& entry, const std::string* password,
                          std::string& error) {
    m_pEntry = &entry;
    m_bEncrypted = entry.IsEncrypted();
    if (m_bEncrypted && !password) {
        error = "the entry is encrypted and no password is set";
        return false;
    }
    if (m_bEncrypted)
        m_crypto.Init(*password);
    if (entry.nMethod == kMethodDeflated) {
        if (inflateInit2(&m_zstream, -MAX_WBITS) != Z_OK) {
            error = "cannot start inflating";
            return false;
        }
        m_bInflating = true;
    } else if (entry.nMethod != kMethodStored) {
        error = "compression method " + std::to_string(entry.nMethod) + " is not supported";
        return false;
    }
    return true;
}

void CEntryDecoder::SetInput(uint8_t* data, size_t size) {
    // The encryption header comes first; its last byte tells whether the password fits.
    while (m_bEncrypted && m_nHeaderSeen < kEncryptionHeaderSize && size > 0) {
        const uint8_t plain = m_crypto.DecryptByte(*data++);
        --size;
        if (++m_nHeaderSeen == kEncryptionHeaderSize && plain != m_pEntry->CheckByte())
            m_bWrongPassword = true;
    }
    // The cipher runs over the bytes in order, so the whole chunk can be made plain now.
    if (m_bEncrypted)
        m_crypto.Decrypt(data, size);
    m_pInput = data;
    m_nInput = size;
}

ptrdiff_t CEntryDecoder::Decode(uint8_t* out, size_t capacity, std::string& error) {
    if (m_bWrongPassword) {
        error = "wrong password";
        return -1;
    }
    if (m_nInput == 0 || capacity == 0)
        return 0;
    size_t produced = 0;
    if (!m_bInflating) {
        produced = std::min(capacity, m_nInput);
        std::memcpy(out, m_pInput, produced);
        m_pInput += produced;
        m_nInput -= produced;
    } else {
        if (m_bStreamEnd) {
            error = "data after the end of the deflated content";
            return -1;
        }
        m_zstream.next_in = m_pInput;
        m_zstream.avail_in = static_cast<uInt>(m_nInput);
        m_zstream.next_out = out;
        // avail_out is a uInt, so one call writes at most 1 GiB; a larger capacity just takes more
        // calls.
        m_zstream.avail_out = static_cast<uInt>(std::min<size_t>(capacity, 1u << 30));
        const int status = inflate(&m_zstream, Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress was possible in this call; the check below turns such
        // a stall into an error.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            error = "the deflated data is broken";
            return -1;
        }
        m_bStreamEnd = status == Z_STREAM_END;
        const size_t used = static_cast<size_t>(m_zstream.next_in - m_pInput);
        produced = static_cast<size_t>(m_zstream.next_out - out);
        m_pInput += used;
        m_nInput -= used;
        if (used == 0 && produced == 0) {
            error = "the deflated data is broken";
            return -1;
        }
    }
    m_nCrc = Crc32(m_nCrc, out, produced);
    m_nProduced += produced;
    // Counting before comparing stops content that inflates past the announced size at the first
    // chunk that crosses it.
    if (m_nProduced > m_pEntry->nUncompressedSize) {
        error = "more content than the entry announces";
        return -1;
    }
    return static_cast<ptrdiff_t>(produced);
}

bool CEntryDecoder::Finish(std::string& error) const {
    // A deflated entry must reach its end marker; a stored one ends when its bytes do.
    if (m_bInflating && !m_bStreamEnd) {
        error = "the deflated data ends early";
        return false;
    }
    if (m_nProduced != m_pEntry->nUncompressedSize || m_nCrc != m_pEntry->nCrc) {
        error = "CRC or size mismatch";
        return false;
    }
    return true;
}

CEntryEncoder::~CEntryEncoder() {
    if (m_bDeflating)
        deflateEnd(&m_zstream);
}

bool CEntryEncoder::Start(const std::string* password, uint8_t checkByte, std::string& out) {
    if (deflateInit2(&m_zstream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    m_bDeflating = true;
    m_bEncrypted = password != nullptr;
    if (m_bEncrypted) {
        m_crypto.Init(*password);
        uint8_t header[kEncryptionHeaderSize];
        // Eleven random bytes and then the check byte make the 12-byte header. A short getrandom
        // fails the start, and the destructor still ends the deflate stream.
        if (getrandom(header, sizeof header - 1, 0) != static_cast<ssize_t>(sizeof header - 1))
            return false;
        header[kEncryptionHeaderSize - 1] = checkByte;
        Emit(header, sizeof header, out);
    }
    return true;
}

void CEntryEncoder::Emit(const uint8_t* data, size_t size, std::string& out) {
    // Only the newly appended bytes are encrypted, in place inside out, so the cipher advances
    // over the stored stream in order.
    const size_t start = out.size();
    out.append(reinterpret_cast<const char*>(data), size);
    if (m_bEncrypted)
        m_crypto.Encrypt(reinterpret_cast<uint8_t*>(out.data() + start), size);
}

bool CEntryEncoder::Encode(const uint8_t* data, size_t size, bool finish, std::string& out) {
    // The CRC and size cover the plain content, before deflate.
    m_nCrc = Crc32(m_nCrc, data, size);
    m_nContent += size;
    m_zstream.next_in = const_cast<uint8_t*>(data);
    m_zstream.avail_in = static_cast<uInt>(size);
    uint8_t chunk[65536];
    for (;;) {
        m_zstream.next_out = chunk;
        m_zstream.avail_out = sizeof chunk;
        const int status = deflate(&m_zstream, finish ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR)
            return false;
        Emit(chunk, sizeof chunk - m_zstream.avail_out, out);
        // Without finish, room left in the chunk means deflate took all the input. With finish,
        // the loop runs until the stream end has been written.
        if (finish ? status == Z_STREAM_END : m_zstream.avail_out != 0)
            return true;
    }
}

} // namespace zip
