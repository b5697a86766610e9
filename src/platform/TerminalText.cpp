/*
 * Copies text byte by byte, putting a single "?" in place of each C0 control other than line feed
 * and tab, each DEL, and each two-byte UTF-8 C1 character.
 */
#include "platform/TerminalText.h"

namespace platform {

std::string ShownOnTerminal(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c0 = (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f;
        // U+0080 to U+009F: "\xc2\x80" to "\xc2\x9f", among them CSI (U+009B).
        const bool c1 = byte == 0xc2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9f;
        // For a C1 pair, i moves on to the second byte, so both bytes become one "?": "\xc2\x9b"
        // gives "?". A lone 0xc2 at the end is kept.
        if (c1)
            ++i;
        shown += c0 || c1 ? '?' : text[i];
    }
    return shown;
}

} // namespace platform
