// The names of a split archive's volumes: "<title>.z01", "<title>.z02", ... beside the last
// volume "<title>.zip". Numbers take at least two digits.
#pragma once

#include <cstdint>
#include <string>

namespace zip {

// "<title>.zip" for volume 0 (a whole archive, or the last volume), else "<title>.zNN".
std::string VolumeFileName(const std::string& title, uint32_t volume);

// The path of numbered volume beside the last volume's path: its extension replaced (a dot
// in a folder name is not an extension).
std::string VolumePath(const std::string& lastVolume, uint32_t volume);

} // namespace zip
