// The in-house XML document: a small, non-validating reader and writer over byte strings.
//
// It accepts a practical subset of XML, tolerates missing end tags at the end of the text,
// and records the first syntax error in the caller's parse options instead of failing
// loudly. Text is bytes; the program's text is UTF-8, where every markup delimiter is ASCII
// and never occurs inside a multibyte sequence, so plain byte searches are multibyte-safe.
// File access is not its business: callers hand it a string and write out what it returns.
//
// Not thread-safe: a document and the write options it is written with belong to one thread.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace xml {

// One entry of the entity table: the character, its reference text and the reference length.
struct XML_ENTITY {
    char chCharacter;
    char szReference[10];
    int nLength;
};

using XmlEntityTable = std::array<XML_ENTITY, 5>;

// The five references, in the order they are tried: &amp; &quot; &apos; &lt; &gt;
extern const XmlEntityTable g_xmlEntities;

struct XML_PARSE_OPTIONS {
    bool bTrimValue = false;
    bool bDecodeEntities = true;
    const XmlEntityTable* pEntities = &g_xmlEntities;
    char chEscape = '\\'; // zero disables escapes in values
    bool bForceParse = false;

    // Filled by the first error a load meets; later errors leave them unchanged.
    bool bErrorOccurred = false;
    const char* pErrorPosition = nullptr;
    int nErrorCode = 0;
    std::string strErrorMessage;
};

// Syntax errors a load records.
enum XmlError : int {
    XML_ERROR_NOT_CLOSED_EMPTY = 1, // "/" inside a tag not followed by ">"
    XML_ERROR_END_TAG = 2,          // end-tag name followed by neither a space nor ">"
    XML_ERROR_MISMATCH = 3,         // end-tag name differs from the element's
    XML_ERROR_ATTRIBUTE = 4,        // attribute name followed by neither a space nor "="
};

struct XML_WRITE_OPTIONS {
    bool bLineBreaks = true;
    bool bEncodeEntities = true;
    char chQuote = '"';
    const XmlEntityTable* pEntities = &g_xmlEntities;
};

enum class XmlKind : int { Element = 0, ProcessingInstruction = 1, Comment = 2, CData = 3 };

class CXmlNode;

struct CXmlAttr {
    std::string m_strName;
    std::string m_strValue;
    CXmlNode* m_pParent = nullptr;
};

class CXmlNode {
public:
    CXmlNode() = default;
    ~CXmlNode();
    CXmlNode(const CXmlNode&) = delete;
    CXmlNode& operator=(const CXmlNode&) = delete;

    // Resets the node, then loads one element (with its attributes, children and text) from
    // the zero-terminated text. Returns the position just after the loaded element, or
    // nullptr. Success is decided by options.bErrorOccurred: a text without any element
    // returns nullptr and records no error.
    const char* LoadFrom(const char* text, XML_PARSE_OPTIONS& options);

    // Direct children whose name equals the given one byte for byte, in document order.
    std::vector<CXmlNode*> ChildrenNamed(const std::string& name) const;

    // The first attribute with that name, or nullptr.
    CXmlAttr* FindAttribute(const std::string& name) const;

    // Appends an attribute after the existing ones; duplicates are allowed.
    CXmlAttr& AddAttribute(const std::string& name, const std::string& value);

    // The node and its subtree as text.
    std::string ToText(const XML_WRITE_OPTIONS& options) const;

    // Destroys all children and attributes; name and value stay.
    void Reset();

    // Appends a child this node takes ownership of, and becomes its parent.
    CXmlNode& AppendChild(std::unique_ptr<CXmlNode> child);

    std::string m_strName;
    std::string m_strValue;
    CXmlNode* m_pParent = nullptr;
    std::vector<std::unique_ptr<CXmlNode>> m_children;
    std::vector<std::unique_ptr<CXmlAttr>> m_attributes;
    XmlKind m_nKind = XmlKind::Element;

private:
    void WriteTo(std::string& out, const XML_WRITE_OPTIONS& options, int depth) const;
};

} // namespace xml
