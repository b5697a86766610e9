/*
 * Checks a file against a minisign signature in a fixed order: parse, pick the key by id, check
 * the global signature over signature and trusted comment, check the file signature, then the
 * comment's file name. The first failing step sets the result, so a tampered comment is reported
 * as BadComment before the file is even opened. A prehashed signature is checked against
 * HashFile's streamed BLAKE2b-512, a legacy one against the whole file mapped read-only.
 */
#include "sign/Verification.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/FileDescriptor.h"
#include "sign/Sodium.h"

namespace sign {

namespace {

// readable tells the caller whether false means the file could not be opened, stat'ed or mapped,
// or that the signature did not match.
bool VerifyWholeFile(const std::string& path, const SIGNATURE& signature, const PUBLIC_KEY& key,
                     bool& readable) {
    readable = false;
    const platform::CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file || fstat(file.Get(), &info) != 0)
        return false;
    readable = true;
    const size_t size = static_cast<size_t>(info.st_size);
    // mmap refuses a zero length, so an empty file is checked as the empty message.
    if (size == 0)
        return crypto_sign_verify_detached(signature.signature.data(), nullptr, 0,
                                           key.key.data()) == 0;
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.Get(), 0);
    if (map == MAP_FAILED) {
        readable = false;
        return false;
    }
    const bool valid =
        crypto_sign_verify_detached(signature.signature.data(), static_cast<const uint8_t*>(map),
                                    size, key.key.data()) == 0;
    munmap(map, size);
    return valid;
}

} // namespace

bool HashFile(const std::string& path, std::array<uint8_t, 64>& hash) {
    UseSodium();
    const platform::CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return false;
    crypto_generichash_state state;
    // No key and a 64-byte output make this plain BLAKE2b-512, the hash a prehashed signature
    // signs.
    crypto_generichash_init(&state, nullptr, 0, hash.size());
    std::vector<uint8_t> buffer(1 << 20);
    for (;;) {
        const ssize_t n = read(file.Get(), buffer.data(), buffer.size());
        // A read interrupted by a signal is retried; any other error returns false with errno left
        // by read.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        crypto_generichash_update(&state, buffer.data(), static_cast<size_t>(n));
    }
    crypto_generichash_final(&state, hash.data(), hash.size());
    return true;
}

SIGNATURE_CHECK VerifyFile(const std::vector<PUBLIC_KEY>& keys, const std::string& path,
                           std::string_view signatureText, std::string_view publishedName) {
    UseSodium();
    const std::optional<SIGNATURE> signature = ParseSignature(signatureText);
    if (!signature)
        return {SignatureCheck::Malformed};
    // When several keys share an id, the first one in the list is used.
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const PUBLIC_KEY& candidate) {
        return candidate.id == signature->keyId;
    });
    if (key == keys.end())
        return {SignatureCheck::UnknownKey};
    const std::vector<uint8_t> covered = GloballySignedBytes(*signature);
    if (crypto_sign_verify_detached(signature->globalSignature.data(), covered.data(),
                                    covered.size(), key->key.data()) != 0)
        return {SignatureCheck::BadComment};
    bool valid = false;
    if (signature->algorithm == SignatureAlgorithm::Prehashed) {
        std::array<uint8_t, 64> hash{};
        if (!HashFile(path, hash))
            return {SignatureCheck::Unreadable};
        valid = crypto_sign_verify_detached(signature->signature.data(), hash.data(), hash.size(),
                                            key->key.data()) == 0;
    } else {
        bool readable = false;
        valid = VerifyWholeFile(path, *signature, *key, readable);
        if (!readable)
            return {SignatureCheck::Unreadable};
    }
    if (!valid)
        return {SignatureCheck::BadSignature};
    // CommentField gives nullopt when the comment has no file field, which never equals a string,
    // so that case is WrongName as well; the match is exact, case included.
    if (CommentField(signature->strTrustedComment, "file") != std::string(publishedName))
        return {SignatureCheck::WrongName};
    const std::optional<std::string> timestamp =
        CommentField(signature->strTrustedComment, "timestamp");
    // A missing or non-numeric timestamp yields 0, as for "timestamp:abc".
    return {SignatureCheck::Valid, timestamp ? ParseTimestamp(*timestamp).value_or(0) : 0};
}

std::string CheckText(SignatureCheck check) {
    switch (check) {
    case SignatureCheck::Valid:
        return "valid signature";
    case SignatureCheck::Malformed:
        return "no valid signature file";
    case SignatureCheck::UnknownKey:
        return "signed by an unknown key";
    case SignatureCheck::BadComment:
        return "trusted comment altered";
    case SignatureCheck::BadSignature:
        return "signature does not match the file";
    case SignatureCheck::WrongName:
        return "signed as another file";
    case SignatureCheck::Unreadable:
        return "file cannot be read";
    }
    // Reached only for a value outside the enumerators.
    return "unknown signature check";
}

} // namespace sign
