/*
 * Removes each occurrence of part, resuming the search where the last removal began, so "aabb"
 * minus "ab" gives "ab".
 */
#include "kvo/TextEdit.h"

namespace kvo {

std::string RemoveAll(std::string text, const std::string& part) {
    if (part.empty())
        return text;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

} // namespace kvo
