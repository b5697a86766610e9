// The names of a split archive's volumes: "<title>.z01", "<title>.z02", ... beside the last
// volume "<title>.zip". Numbers take at least two digits.
#pragma once

#include <cstdint>
#include <string>

namespace zip {

// "<title>.zNN", the numbered volume (the last volume is "<title>.zip"). Any number is
// written as it is: "z00", "z-1" for the odd ones a list may name.
std::string VolumeFileName(const std::string& title, int32_t volume);

// The path of numbered volume beside the last volume's path: its extension replaced (a dot
// in a folder name is not an extension).
std::string VolumePath(const std::string& lastVolume, int32_t volume);

} // namespace zip
