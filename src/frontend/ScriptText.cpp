/*
 * Builds the literal one byte at a time after making the input valid UTF-8, escaping only what
 * could end the string or the script element.
 */
#include "frontend/ScriptText.h"

#include <glib.h>

#include <cstdio>

namespace frontend {

std::string ScriptString(std::string_view bytes) {
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    const std::string_view text(valid);
    std::string literal = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            literal += escaped;
        } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // The two line separators end a line in older script parsers.
            literal += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Skips the separator's two continuation bytes, already written as the escape.
            i += 2;
        } else {
            literal += static_cast<char>(c);
        }
    }
    g_free(valid);
    return literal + "\"";
}

} // namespace frontend
