// The state of the entry an archive is reading or writing (private to the kit).
#pragma once

#include <vector>

#include "zip/ZipArchive.h"

namespace zip {

struct CZipArchive::READING {
    uint32_t nIndex = 0;
    uint32_t nDisk = 0;
    uint64_t nOffset = 0;    // where the next stored bytes are read
    uint64_t nRemaining = 0; // stored bytes not read yet
    CEntryDecoder decoder;
    std::vector<uint8_t> input;
};

struct CZipArchive::WRITING {
    ZIP_ENTRY_INFO entry;
    bool bZip64 = false;
    uint64_t nDataStart = 0;
    CEntryEncoder encoder;
    std::string out;
};

} // namespace zip
