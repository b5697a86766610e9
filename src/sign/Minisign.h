// The minisign file formats: public-key files, signature files and secret-key files, read
// strictly (they come from outside) and written the way the minisign tool writes them.
//
// A public key is "Ed", an 8-byte key id and an Ed25519 key, in base64 after an untrusted
// comment line. A signature is "Ed" (Ed25519 over the whole file) or "ED" (Ed25519 over the
// file's BLAKE2b-512), the key id and the signature; then the trusted comment and a global
// signature over the signature and the trusted comment. A secret key holds the key id and
// the Ed25519 secret key, plain or encrypted with a key derived from a password (scrypt).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sign {

using KeyId = std::array<uint8_t, 8>;
using Ed25519Signature = std::array<uint8_t, 64>;

struct PUBLIC_KEY {
    KeyId id{};
    std::array<uint8_t, 32> key{};
};

enum class SignatureAlgorithm { Legacy, Prehashed };

struct SIGNATURE {
    SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
    KeyId keyId{};
    Ed25519Signature signature{};
    std::string strTrustedComment; // without "trusted comment: " and the line break
    Ed25519Signature globalSignature{};
};

struct SECRET_KEY {
    KeyId id{};
    std::array<uint8_t, 64> key{}; // Ed25519: the seed, then the public key
};

// The key id as minisign shows it: 16 upper-case hex digits, last byte first.
std::string KeyIdText(const KeyId& id);

// Every key of a public-key file: pairs of an "untrusted comment: " line and a key line,
// blank lines between them allowed. Nullopt for anything else, or for no key at all.
std::optional<std::vector<PUBLIC_KEY>> ParsePublicKeys(std::string_view text);
std::string FormatPublicKey(const PUBLIC_KEY& key);

// A signature file: exactly its four lines (a final line break optional, "\r\n" accepted).
std::optional<SIGNATURE> ParseSignature(std::string_view text);
std::string FormatSignature(const SIGNATURE& signature, std::string_view untrustedComment);

// What the global signature covers: the file's signature, then the trusted comment.
std::vector<uint8_t> GloballySignedBytes(const SIGNATURE& signature);

// The values of the trusted comment's tab-separated "name:value" fields.
std::optional<std::string> CommentField(std::string_view trustedComment, std::string_view name);

// A trusted comment's "timestamp:" value: decimal digits only, within 64 bits.
std::optional<uint64_t> ParseTimestamp(std::string_view text);

enum class SecretKeyFailure { Malformed, NeedsPassword, WrongPassword };

// A secret-key file; an encrypted key needs its password. A checksum that does not match
// is a wrong password for an encrypted key and a malformed file otherwise (a plain key may
// carry no checksum, as `minisign -G -W` writes it).
struct SECRET_KEY_READ {
    std::optional<SECRET_KEY> key;
    SecretKeyFailure failure = SecretKeyFailure::Malformed;
};
SECRET_KEY_READ ParseSecretKey(std::string_view text, const std::optional<std::string>& password);
// A plain (unencrypted) secret-key file with its checksum.
std::string FormatSecretKey(const SECRET_KEY& key);

} // namespace sign
