// Outside text (entry and file names, server and configuration texts) as a terminal may be
// given it: a control sequence in such a text must not retitle, clear or reprogram the
// terminal of the person reading it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The text with every control character but line feed and tab (C0, DEL, and C1 as UTF-8
// encodes it) shown as "?".
std::string ShownOnTerminal(std::string_view text);

} // namespace platform
