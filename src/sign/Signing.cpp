/*
 * Makes Ed25519 key pairs and prehashed minisign signatures. SignFile signs the file's 64-byte
 * hash, builds the trusted comment, then signs GloballySignedBytes with the same key; the global
 * signature comes last because it covers both the file signature and the comment.
 */
#include "sign/Signing.h"

#include <filesystem>
#include <vector>

#include "sign/Sodium.h"
#include "sign/Verification.h"

namespace sign {

std::pair<PUBLIC_KEY, SECRET_KEY> MakeKeyPair() {
    UseSodium();
    PUBLIC_KEY publicKey;
    SECRET_KEY secretKey;
    crypto_sign_keypair(publicKey.key.data(), secretKey.key.data());
    // The key id is random, not derived from the key; copying it to the secret key lets its
    // signatures name the matching public key.
    randombytes_buf(publicKey.id.data(), publicKey.id.size());
    secretKey.id = publicKey.id;
    return {publicKey, secretKey};
}

std::optional<SIGNATURE> SignFile(const SECRET_KEY& key, const std::string& path,
                                  uint64_t timestamp) {
    std::array<uint8_t, 64> hash{};
    // HashFile also initialises libsodium, so the signing calls below find it ready.
    if (!HashFile(path, hash))
        return std::nullopt;
    SIGNATURE signature;
    signature.algorithm = SignatureAlgorithm::Prehashed;
    signature.keyId = key.id;
    crypto_sign_detached(signature.signature.data(), nullptr, hash.data(), hash.size(),
                         key.key.data());
    signature.strTrustedComment = "timestamp:" + std::to_string(timestamp) +
                                  "\tfile:" + std::filesystem::path(path).filename().string() +
                                  "\thashed";
    const std::vector<uint8_t> covered = GloballySignedBytes(signature);
    crypto_sign_detached(signature.globalSignature.data(), nullptr, covered.data(), covered.size(),
                         key.key.data());
    return signature;
}

} // namespace sign
