// Text handed to the skin page's script.
#pragma once

#include <string>
#include <string_view>

namespace frontend {

// The bytes as a script string literal (double-quoted, JSON syntax). Whatever the bytes
// hold, the literal stays one string: quotes, backslashes, line breaks and "</script>" are
// escaped, and bytes that are not UTF-8 become U+FFFD.
std::string ScriptString(std::string_view bytes);

} // namespace frontend
