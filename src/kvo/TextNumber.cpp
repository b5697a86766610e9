/*
 * Parses like atoi with the value in 64 bits, capped at 2^31 while digits are read, so it never
 * overflows.
 */
#include "kvo/TextNumber.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

int32_t AtoI(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min(value * 10 + (text[i] - '0'), kLimit);
    // Negated, the cap is exactly INT32_MIN: "-99999999999" gives -2147483648, while a positive
    // value is cut to 2147483647.
    if (negative)
        return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min<int64_t>(value, kLimit - 1));
}
