/*
 * Reads and writes the minisign text formats for public keys, signatures and secret keys, with
 * libsodium doing the base64, hashing and scrypt work. Each format is made of lines: an untrusted
 * comment, then a base64 line of fixed size that begins with a two-letter algorithm tag; a
 * signature adds a trusted comment and a global signature over the signature and that comment.
 * Parsers refuse any wrong line count, prefix, length or tag, and the formatters write what the
 * parsers accept.
 */
#include "sign/Minisign.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "sign/Sodium.h"

namespace sign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// minisign's own limits, with room for its terminating byte.
constexpr size_t kLongestUntrustedComment = 1023;
constexpr size_t kLongestTrustedComment = 8191;

// The secret key's layout: algorithm, key derivation, checksum algorithm, salt, scrypt's
// limits, then the part that is encrypted: key id, secret key, checksum.
constexpr size_t kSecretKeyBytes = 158;
// Offsets into the decoded 158 bytes: the salt runs 32 bytes to 38, the ops and memory limits take
// 8 bytes each, the id 8 bytes to 62, the key 64 bytes to 126, and the checksum the last 32.
constexpr size_t kSaltAt = 6, kOpsAt = 38, kMemAt = 46, kIdAt = 54, kKeyAt = 62, kCheckAt = 126;
// The 104 bytes from the id to the end, meaning id, key and checksum, are the part covered by the
// password stream.
constexpr size_t kEncryptedBytes = kSecretKeyBytes - kIdAt;

// The lines of a text, the "\r"s before each line break dropped as minisign drops them (so a
// trusted comment never ends in one).
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final line break adds no empty line: "a\n" gives one line, while "a\n\n" gives "a" and "".
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Strict standard base64 of exactly size bytes.
bool DecodeExactly(std::string_view text, uint8_t* out, size_t size) {
    UseSodium();
    size_t decoded = 0;
    const char* end = nullptr;
    // Decoding must fill exactly size bytes and use up the whole text, so a shorter value or extra
    // characters fail; with no ignore set, whitespace is not skipped either.
    return sodium_base642bin(out, size, text.data(), text.size(), nullptr, &decoded, &end,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           decoded == size && end == text.data() + text.size();
}

std::string Encode(const uint8_t* data, size_t size) {
    UseSodium();
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    // ENCODED_LEN counts the zero that bin2base64 writes at the end: 42 bytes give a length of 57,
    // and 56 characters are left after the zero is dropped.
    text.pop_back(); // the terminating zero
    return text;
}

bool IsComment(std::string_view line, std::string_view prefix, size_t longest) {
    // The length is measured after the prefix: an untrusted comment of 1023 characters passes, and
    // one of 1024 fails.
    return line.starts_with(prefix) && line.size() - prefix.size() <= longest;
}

uint64_t LittleEndian64(const uint8_t* bytes) {
    uint64_t value = 0;
    // bytes[7] is read first, so bytes[0] ends up as the lowest byte: {1,0,0,0,0,0,0,0} gives 1.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

std::array<uint8_t, 32> SecretKeyChecksum(const SECRET_KEY& key) {
    UseSodium();
    std::array<uint8_t, 32> checksum{};
    crypto_generichash_state state;
    // An unkeyed 32-byte generic hash over "Ed", the id and the key, in that order; a decrypted
    // key's stored checksum must equal it.
    crypto_generichash_init(&state, nullptr, 0, checksum.size());
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>("Ed"), 2);
    crypto_generichash_update(&state, key.id.data(), key.id.size());
    crypto_generichash_update(&state, key.key.data(), key.key.size());
    crypto_generichash_final(&state, checksum.data(), checksum.size());
    return checksum;
}

} // namespace

std::string KeyIdText(const KeyId& id) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Bytes are written from last to first, each as two uppercase hex digits, so id[0] == 0x01
    // makes the text end in "01".
    for (size_t i = id.size(); i-- > 0;) {
        text.push_back(kDigits[id[i] >> 4]);
        text.push_back(kDigits[id[i] & 15]);
    }
    return text;
}

std::optional<std::vector<PUBLIC_KEY>> ParsePublicKeys(std::string_view text) {
    std::vector<PUBLIC_KEY> keys;
    const std::vector<std::string_view> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Blank lines around or between keys are skipped; every other line must be an untrusted
        // comment with a key line after it.
        if (lines[i].empty())
            continue;
        if (!IsComment(lines[i], kUntrusted, kLongestUntrustedComment) || i + 1 >= lines.size())
            return std::nullopt;
        uint8_t bytes[42];
        // The 42 bytes are "Ed", the id from offset 2 and the public key from offset 10; the ++i
        // uses up the key line, so the loop goes on after it.
        if (!DecodeExactly(lines[++i], bytes, sizeof bytes) || std::memcmp(bytes, "Ed", 2) != 0)
            return std::nullopt;
        PUBLIC_KEY key;
        std::copy_n(bytes + 2, key.id.size(), key.id.begin());
        std::copy_n(bytes + 10, key.key.size(), key.key.begin());
        keys.push_back(key);
    }
    // A text with no key at all, even one of blank lines only, is refused, so a caller never gets
    // an empty list.
    if (keys.empty())
        return std::nullopt;
    return keys;
}

std::string FormatPublicKey(const PUBLIC_KEY& key) {
    uint8_t bytes[42] = {'E', 'd'};
    std::copy(key.id.begin(), key.id.end(), bytes + 2);
    std::copy(key.key.begin(), key.key.end(), bytes + 10);
    return std::string(kUntrusted) + "minisign public key " + KeyIdText(key.id) + "\n" +
           Encode(bytes, sizeof bytes) + "\n";
}

std::optional<SIGNATURE> ParseSignature(std::string_view text) {
    std::vector<std::string_view> lines = Lines(text);
    // One trailing blank line, from a file that ends in an extra line break, is allowed; any other
    // line count fails.
    if (lines.size() == 5 && lines[4].empty())
        lines.pop_back();
    if (lines.size() != 4 || !IsComment(lines[0], kUntrusted, kLongestUntrustedComment) ||
        !IsComment(lines[2], kTrusted, kLongestTrustedComment))
        return std::nullopt;
    uint8_t bytes[74];
    if (!DecodeExactly(lines[1], bytes, sizeof bytes))
        return std::nullopt;
    SIGNATURE signature;
    // The two-letter tag at the start of the signature line picks the algorithm; any tag other
    // than "Ed" or "ED" fails.
    if (std::memcmp(bytes, "Ed", 2) == 0)
        signature.algorithm = SignatureAlgorithm::Legacy;
    else if (std::memcmp(bytes, "ED", 2) == 0)
        signature.algorithm = SignatureAlgorithm::Prehashed;
    else
        return std::nullopt;
    std::copy_n(bytes + 2, signature.keyId.size(), signature.keyId.begin());
    std::copy_n(bytes + 10, signature.signature.size(), signature.signature.begin());
    // The trusted comment is kept exactly as written after its prefix, tabs included; CommentField
    // splits it later.
    signature.strTrustedComment = std::string(lines[2].substr(kTrusted.size()));
    // The fourth line is the global signature, and it must decode to exactly the size of its
    // array.
    if (!DecodeExactly(lines[3], signature.globalSignature.data(),
                       signature.globalSignature.size()))
        return std::nullopt;
    return signature;
}

std::string FormatSignature(const SIGNATURE& signature, std::string_view untrustedComment) {
    uint8_t bytes[74];
    // Any algorithm other than Legacy is written as "ED". The text ends in a line break, which
    // ParseSignature takes back because Lines makes no empty last line from it.
    std::memcpy(bytes, signature.algorithm == SignatureAlgorithm::Legacy ? "Ed" : "ED", 2);
    std::copy(signature.keyId.begin(), signature.keyId.end(), bytes + 2);
    std::copy(signature.signature.begin(), signature.signature.end(), bytes + 10);
    return std::string(kUntrusted) + std::string(untrustedComment) + "\n" +
           Encode(bytes, sizeof bytes) + "\n" + std::string(kTrusted) +
           signature.strTrustedComment + "\n" +
           Encode(signature.globalSignature.data(), signature.globalSignature.size()) + "\n";
}

std::vector<uint8_t> GloballySignedBytes(const SIGNATURE& signature) {
    // The global signature covers the signature bytes followed directly by the trusted comment's
    // text, with no separator or terminator between or after them.
    std::vector<uint8_t> covered(signature.signature.begin(), signature.signature.end());
    covered.insert(covered.end(), signature.strTrustedComment.begin(),
                   signature.strTrustedComment.end());
    return covered;
}

std::optional<std::string> CommentField(std::string_view trustedComment, std::string_view name) {
    // Fields are "name:value" separated by tabs, and the first field with that exact name wins: in
    // "timestamp:1\tfile:a", "file" gives "a", while "filename:x" never matches "file". "file:"
    // gives an empty value.
    for (std::string_view rest = trustedComment;;) {
        const size_t end = rest.find('\t');
        const std::string_view field = rest.substr(0, end);
        if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
            return std::string(field.substr(name.size() + 1));
        if (end == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(end + 1);
    }
}

std::optional<uint64_t> ParseTimestamp(std::string_view text) {
    uint64_t value = 0;
    // from_chars takes no sign or spaces and reports overflow, so only plain decimal digits that
    // fit in 64 bits pass; "12a" fails because end stops short of the text's end.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

SECRET_KEY_READ ParseSecretKey(std::string_view text, const std::optional<std::string>& password) {
    std::vector<std::string_view> lines = Lines(text);
    if (lines.size() == 3 && lines[2].empty())
        lines.pop_back();
    uint8_t bytes[kSecretKeyBytes];
    // Two lines are needed once one trailing blank is dropped, and the key bytes must start with
    // "Ed" and carry "B2" as the checksum algorithm.
    if (lines.size() != 2 || !IsComment(lines[0], kUntrusted, kLongestUntrustedComment) ||
        !DecodeExactly(lines[1], bytes, sizeof bytes) || std::memcmp(bytes, "Ed", 2) != 0 ||
        std::memcmp(bytes + 4, "B2", 2) != 0)
        return {};
    // Bytes 2 and 3 are "Sc" for a key encrypted with a password, or two zero bytes for a plain
    // key; anything else fails.
    const bool encrypted = std::memcmp(bytes + 2, "Sc", 2) == 0;
    if (!encrypted && std::memcmp(bytes + 2, "\0\0", 2) != 0)
        return {};
    if (encrypted) {
        if (!password)
            return {std::nullopt, SecretKeyFailure::NeedsPassword};
        // The limits are the key file's own; a limit beyond any real key's is refused.
        const uint64_t ops = LittleEndian64(bytes + kOpsAt);
        const uint64_t memory = LittleEndian64(bytes + kMemAt);
        uint8_t stream[kEncryptedBytes];
        // The memory limit is capped at 4 GiB (4 << 30) before it is cast to size_t; a derivation
        // that fails gives the generic failure.
        if (memory > (uint64_t{4} << 30) ||
            crypto_pwhash_scryptsalsa208sha256(stream, sizeof stream, password->data(),
                                               password->size(), bytes + kSaltAt, ops,
                                               static_cast<size_t>(memory)) != 0)
            return {};
        // The derived stream is XORed over the id, key and checksum, which gives the plain bytes;
        // a wrong password gives bytes that the checksum then rejects.
        for (size_t i = 0; i < kEncryptedBytes; ++i)
            bytes[kIdAt + i] ^= stream[i];
        sodium_memzero(stream, sizeof stream);
    }
    SECRET_KEY key;
    std::copy_n(bytes + kIdAt, key.id.size(), key.id.begin());
    std::copy_n(bytes + kKeyAt, key.key.size(), key.key.begin());
    const std::array<uint8_t, 32> checksum = SecretKeyChecksum(key);
    // A plain key whose checksum field is all zero is taken without the check, but an encrypted
    // key always needs a matching checksum.
    const bool noChecksum = !encrypted && std::all_of(bytes + kCheckAt, bytes + kSecretKeyBytes,
                                                      [](uint8_t b) { return b == 0; });
    const bool checked = std::equal(checksum.begin(), checksum.end(), bytes + kCheckAt);
    // Wipes the decoded copy, secret key included, before either return below.
    sodium_memzero(bytes, sizeof bytes);
    if (!checked && !noChecksum)
        return {std::nullopt,
                encrypted ? SecretKeyFailure::WrongPassword : SecretKeyFailure::Malformed};
    return {key, SecretKeyFailure::Malformed};
}

std::string FormatSecretKey(const SECRET_KEY& key) {
    // The header's key-derivation bytes are zero, so the salt and limits stay zero and the key is
    // written unencrypted with its checksum; ParseSecretKey reads it back without a password.
    uint8_t bytes[kSecretKeyBytes] = {'E', 'd', 0, 0, 'B', '2'};
    std::copy(key.id.begin(), key.id.end(), bytes + kIdAt);
    std::copy(key.key.begin(), key.key.end(), bytes + kKeyAt);
    const std::array<uint8_t, 32> checksum = SecretKeyChecksum(key);
    std::copy(checksum.begin(), checksum.end(), bytes + kCheckAt);
    std::string text =
        std::string(kUntrusted) + "minisign secret key\n" + Encode(bytes, sizeof bytes) + "\n";
    sodium_memzero(bytes, sizeof bytes);
    return text;
}

} // namespace sign
