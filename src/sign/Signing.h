// Making minisign key pairs and signatures (prehashed, as minisign makes them by default).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "sign/Minisign.h"

namespace sign {

// A new key pair with a random key id.
std::pair<PUBLIC_KEY, SECRET_KEY> MakeKeyPair();

// The signature of the file at path, with the trusted comment minisign writes:
// "timestamp:<timestamp>\tfile:<the file's own name>\thashed". Nullopt with errno when the
// file cannot be read.
std::optional<SIGNATURE> SignFile(const SECRET_KEY& key, const std::string& path,
                                  uint64_t timestamp);

} // namespace sign
