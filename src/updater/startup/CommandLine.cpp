/*
 * Joins the arguments into a command line and takes the key from it. A line with the scheme prefix
 * is percent-decoded; any other line is used unchanged.
 */
#include "updater/startup/CommandLine.h"

#include <strings.h>

#include <optional>

namespace {

constexpr char kScheme[] = "veltrane:";
// sizeof counts the terminating null, hence the minus one.
constexpr size_t kSchemeLength = sizeof kScheme - 1;

std::optional<int> HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

// The percent-decoded text, or nullopt for a malformed escape or a control byte.
std::optional<std::string> Decoded(const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            const std::optional<int> high =
                i + 1 < text.size() ? HexDigit(text[i + 1]) : std::nullopt;
            const std::optional<int> low =
                i + 2 < text.size() ? HexDigit(text[i + 2]) : std::nullopt;
            if (!high || !low)
                return std::nullopt;
            // Example: "%2F" gives 2 * 16 + 15 = 47, which is "/", and i then skips the two
            // digits.
            c = static_cast<char>(*high * 16 + *low);
            i += 2;
        }
        const unsigned char byte = static_cast<unsigned char>(c);
        // The check comes after decoding, so both a raw control byte and an escaped one such as
        // "%0A" reject the text.
        if (byte < 0x20 || byte == 0x7f)
            return std::nullopt;
        decoded.push_back(c);
    }
    return decoded;
}

} // namespace

std::string CommandLineOf(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        // Comparing addresses rather than text puts a space before every argument but the first,
        // even when arguments repeat.
        if (&argument != &arguments.front())
            line += ' ';
        line += argument;
    }
    return line;
}

std::string KeyOfCommandLine(const std::string& commandLine) {
    if (commandLine.size() < kSchemeLength ||
        strncasecmp(commandLine.c_str(), kScheme, kSchemeLength) != 0)
        return commandLine;
    return Decoded(commandLine.substr(kSchemeLength)).value_or("");
}
