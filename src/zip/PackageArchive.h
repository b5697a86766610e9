// The package archive format on top of ZIP: every entry encrypted under the package
// password, names encrypted with the same cipher (keys set afresh for every name, no
// header), never converted; the entry with the highest index wins among equal plain names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zip/ZipArchive.h"

namespace zip {

// The package password (48 bytes), a setting of the build. Never print or log it.
const std::string& PackagePassword();

// A name as stored: the plain name's bytes encrypted.
std::string EncryptName(std::string_view plain);
// A stored name decrypted, up to its first zero byte.
std::string DecryptName(std::string_view stored);

// Opens a package archive: stored names kept, the package password set.
bool OpenPackage(CZipArchive& archive, const std::string& path, OpenMode mode);

// The plain name of every entry, by index.
std::vector<std::string> PlainNames(const CZipArchive& archive);

// The comment an archive made by this system carries: "0", encrypted like a name.
void SetPackageComment(CZipArchive& archive);

} // namespace zip
