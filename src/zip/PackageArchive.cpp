/*
 * Applies the package conventions on top of CZipArchive: one password from the build, entry names
 * encrypted with it, and an encrypted comment.
 */
#include "zip/PackageArchive.h"

#include <cstdlib>

#include "zip/ZipCrypto.h"

namespace zip {
namespace {

// VELTRANE_PACKAGE_PASSWORD_HEX comes from the build (CMake cache variable of that name).
std::string DecodeHex(std::string_view hex) {
    std::string bytes;
    // Each pair of hex digits becomes one byte; an odd trailing digit is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(
            static_cast<char>(std::strtoul(std::string(hex.substr(i, 2)).c_str(), nullptr, 16)));
    return bytes;
}

} // namespace

const std::string& PackagePassword() {
    // The password is decoded once, on the first call.
    static const std::string password = DecodeHex(VELTRANE_PACKAGE_PASSWORD_HEX);
    return password;
}

std::string EncryptName(std::string_view plain) {
    // A fresh cipher per call starts every name from the same keys, so equal names are stored
    // equally and keep their length.
    CZipCrypto crypto;
    crypto.Init(PackagePassword());
    std::string stored(plain);
    crypto.Encrypt(reinterpret_cast<uint8_t*>(stored.data()), stored.size());
    return stored;
}

std::string DecryptName(std::string_view stored) {
    CZipCrypto crypto;
    crypto.Init(PackagePassword());
    std::string plain(stored);
    crypto.Decrypt(reinterpret_cast<uint8_t*>(plain.data()), plain.size());
    // The result is cut at the first zero byte; a name without one comes back whole.
    return plain.substr(0, plain.find('\0'));
}

bool OpenPackage(CZipArchive& archive, const std::string& path, OpenMode mode) {
    archive.SetKeepStoredNames(true);
    archive.SetPassword(PackagePassword());
    return archive.Open(path, mode);
}

std::vector<std::string> PlainNames(const CZipArchive& archive) {
    std::vector<std::string> names;
    names.reserve(archive.GetCount());
    for (uint32_t i = 0; i < archive.GetCount(); ++i)
        names.push_back(DecryptName(archive.GetEntryInfo(i).strStoredName));
    return names;
}

void SetPackageComment(CZipArchive& archive) {
    archive.SetComment(EncryptName("0"));
}

} // namespace zip
