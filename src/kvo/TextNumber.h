// Numbers in text the way the runtime's atoi reads them.
#pragma once

#include <cstdint>
#include <string_view>

// Leading whitespace skipped, an optional sign, then decimal digits up to the first other
// character; no digits give 0. Values beyond 32 bits stop at the limits.
int32_t AtoI(std::string_view text);
