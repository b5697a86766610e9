// Cutting a whole archive into a split set: volumes "<title>.z01", "<title>.z02", ... and
// the last volume "<title>.zip", as PKWARE's APPNOTE describes them (Info-ZIP's `zip -s`
// makes the same). The updater only reads such sets; publishers make them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zip/ZipError.h"

namespace zip {

// Writes the split set of the archive at wholePath: no volume longer than volumeSize, no
// local header cut by a volume's end, the central directory and end records whole on the
// last volume lastVolumePath ("<title>.zip"). Returns the paths written, last volume last;
// empty on failure, with error set and nothing left behind.
std::vector<std::string> SplitArchive(const std::string& wholePath,
                                      const std::string& lastVolumePath, uint64_t volumeSize,
                                      ZIP_ERROR& error);

} // namespace zip
