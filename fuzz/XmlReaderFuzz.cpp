// The XML reader on any text: no crash, no hang, and what it accepts it writes back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "xml/XmlNode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    xml::XML_PARSE_OPTIONS options;
    xml::CXmlNode root;
    root.LoadFrom(text.c_str(), options);
    if (!options.bErrorOccurred)
        (void)root.ToText(xml::XML_WRITE_OPTIONS{});
    return 0;
}
