/*
 * Builds volume names by adding a ".zNN" extension of at least two digits to a title, and paths by
 * dropping the last volume's extension first: "dir/set.zip" with 3 gives "dir/set.z03".
 */
#include "zip/VolumeNames.h"

#include <cstdio>

namespace zip {

std::string VolumeFileName(const std::string& title, int32_t volume) {
    char extension[16];
    std::snprintf(extension, sizeof extension, ".z%02d", volume);
    return title + extension;
}

std::string VolumePath(const std::string& lastVolume, int32_t volume) {
    const size_t dot = lastVolume.rfind('.');
    const size_t slash = lastVolume.rfind('/');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return VolumeFileName(hasExtension ? lastVolume.substr(0, dot) : lastVolume, volume);
}

} // namespace zip
