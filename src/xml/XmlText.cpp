/*
 * Holds the byte-level text helpers the reader and writer share: whitespace tests, and the
 * conversion of raw value bytes into stored text and back. CopyText applies optional trimming,
 * then escape removal, then entity decoding, in that order, and replaces the target.
 * EncodeEntities undoes only the entity step, checking one byte at a time against the table.
 */
#include "xml/XmlText.h"

namespace xml::text {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsBlank(std::string_view text) {
    for (char c : text)
        if (!IsSpace(c))
            return false;
    return true;
}

namespace {

std::string RemoveEscapes(std::string_view text, char escape) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == escape) {
            // The escape goes; the byte after it stays whatever it is.
            if (++i == text.size())
                break;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string DecodeEntities(std::string_view text, const XmlEntityTable& table) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const XML_ENTITY* match = nullptr;
        if (text[i] == '&') {
            // References are tried in table order and only exact, case-sensitive matches count. An
            // unknown one such as "&nbsp;" is copied byte by byte.
            for (const XML_ENTITY& entity : table) {
                std::string_view reference(entity.szReference, static_cast<size_t>(entity.nLength));
                if (text.substr(i, reference.size()) == reference) {
                    match = &entity;
                    break;
                }
            }
        }
        if (match) {
            out.push_back(match->chCharacter);
            i += static_cast<size_t>(match->nLength);
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

} // namespace

void CopyText(const char* begin, const char* end, std::string& target,
              const XML_PARSE_OPTIONS& options) {
    // An empty or inverted range leaves the target as it was rather than clearing it.
    if (begin >= end)
        return;
    if (options.bTrimValue) {
        while (begin < end && IsSpace(*begin))
            ++begin;
        while (end > begin && IsSpace(end[-1]))
            --end;
    }
    std::string_view range(begin, static_cast<size_t>(end - begin));
    std::string value =
        options.chEscape ? RemoveEscapes(range, options.chEscape) : std::string(range);
    if (options.bDecodeEntities && options.pEntities)
        value = DecodeEntities(value, *options.pEntities);
    target = std::move(value);
}

std::string EncodeEntities(std::string_view text, const XmlEntityTable& table) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const XML_ENTITY* match = nullptr;
        for (const XML_ENTITY& entity : table)
            if (entity.chCharacter == c) {
                match = &entity;
                break;
            }
        if (match)
            out.append(match->szReference, static_cast<size_t>(match->nLength));
        else
            out.push_back(c);
    }
    return out;
}

} // namespace xml::text
