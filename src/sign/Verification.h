// Checking a file against its minisign signature and the publisher's keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sign/Minisign.h"

namespace sign {

enum class SignatureCheck {
    Valid,
    Malformed,    // not a signature file
    UnknownKey,   // made with a key that is not trusted
    BadComment,   // the trusted comment is not the one that was signed
    BadSignature, // the file is not the one that was signed
    WrongName,    // signed, but as another file
    Unreadable,   // the file cannot be read (errno tells)
};

struct SIGNATURE_CHECK {
    SignatureCheck result = SignatureCheck::Malformed;
    uint64_t nTimestamp = 0; // the trusted comment's "timestamp:" field; 0 without one
};

// Checks the signature of the file at path, published as publishedName: the key id must
// select one of the keys, the global signature must cover the trusted comment, the file's
// signature must match, and the trusted comment must name the file ("file:<name>" among
// its tab-separated fields). The file is read once, in chunks (a legacy signature over the
// whole file maps it instead), so memory stays flat whatever its size.
SIGNATURE_CHECK VerifyFile(const std::vector<PUBLIC_KEY>& keys, const std::string& path,
                           std::string_view signatureText, std::string_view publishedName);

// What went wrong, for a report: "signed by an unknown key" and the like.
std::string CheckText(SignatureCheck check);

// The file's BLAKE2b-512, read in chunks. False with errno.
bool HashFile(const std::string& path, std::array<uint8_t, 64>& hash);

} // namespace sign
