// Small edits of text that the system's rules are written with.
#pragma once

#include <string>

namespace kvo {

// The text with every occurrence of part taken out, left to right; an empty part takes
// nothing.
std::string RemoveAll(std::string text, const std::string& part);

} // namespace kvo
