// Byte-level text rules shared by the XML reader and writer.
#pragma once

#include <string>
#include <string_view>

#include "xml/XmlNode.h"

namespace xml::text {

// Whitespace as the C locale's isspace sees it, byte by byte.
bool IsSpace(char c);

// True for an empty text or one of whitespace only.
bool IsBlank(std::string_view text);

// Copies [begin, end) into target: trimmed when the options say so, escapes removed (an
// escaped byte is kept literally), then the five entity references decoded. An empty
// range leaves target unchanged.
void CopyText(const char* begin, const char* end, std::string& target,
              const XML_PARSE_OPTIONS& options);

// Replaces each character of the table by its reference.
std::string EncodeEntities(std::string_view text, const XmlEntityTable& table);

} // namespace xml::text
