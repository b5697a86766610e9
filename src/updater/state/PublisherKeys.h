// "updater.publisher.pub" in the base directory: the publisher's minisign public keys. Its
// presence turns on the check of every fetched file; without it nothing is checked, as for
// a server that publishes no signatures.
#pragma once

#include <string>
#include <vector>

#include "sign/Minisign.h"

struct PUBLISHER_KEYS {
    bool bRequired = false;             // the key file is there: every file must be signed
    std::vector<sign::PUBLIC_KEY> keys; // any of them may sign; empty when the file is bad
    std::string strProblem;             // why a present file gave no key
};

inline constexpr const char* kPublisherKeyFile = "updater.publisher.pub";

// Reads the key file. A file that cannot be read or holds anything but minisign public keys
// still requires signatures, and then nothing passes: an installation that asked for
// signed files never takes unsigned ones because its key file was damaged.
PUBLISHER_KEYS ReadPublisherKeys();
