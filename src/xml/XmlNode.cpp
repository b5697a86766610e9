/*
 * Implements the node tree's ownership, lookup and writing. Each node owns its children and
 * attributes through unique pointers and becomes their parent when they are added. Reset, and with
 * it the destructor, takes a subtree apart with a loop instead of recursion. ToText starts a
 * recursive WriteTo at depth 0, which emits each node's tag, attributes, children and text, with
 * CRLF-and-tab indentation and entity encoding as the write options choose.
 */
#include "xml/XmlNode.h"

#include "xml/XmlText.h"

namespace xml {

// Each length must equal the reference's byte count (5 for "&amp;"), since encoding appends and
// decoding compares exactly that many bytes.
const XmlEntityTable g_xmlEntities = {{
    {'&', "&amp;", 5},
    {'"', "&quot;", 6},
    {'\'', "&apos;", 6},
    {'<', "&lt;", 4},
    {'>', "&gt;", 4},
}};

CXmlNode::~CXmlNode() {
    Reset();
}

void CXmlNode::Reset() {
    m_attributes.clear();
    // Tear the subtree down without recursion: a document nested a hundred thousand levels
    // deep must not exhaust the stack.
    std::vector<std::unique_ptr<CXmlNode>> doomed = std::move(m_children);
    // A moved-from vector is only valid but unspecified, so clearing it makes sure this node ends
    // with no children.
    m_children.clear();
    while (!doomed.empty()) {
        // Each node's children are moved onto the work list before it is destroyed, so its own
        // Reset finds nothing to descend into.
        std::unique_ptr<CXmlNode> node = std::move(doomed.back());
        doomed.pop_back();
        for (auto& child : node->m_children)
            doomed.push_back(std::move(child));
        node->m_children.clear();
    }
}

std::vector<CXmlNode*> CXmlNode::ChildrenNamed(const std::string& name) const {
    std::vector<CXmlNode*> found;
    for (const auto& child : m_children)
        if (child->m_strName == name)
            found.push_back(child.get());
    return found;
}

CXmlAttr* CXmlNode::FindAttribute(const std::string& name) const {
    for (const auto& attr : m_attributes)
        if (attr->m_strName == name)
            return attr.get();
    return nullptr;
}

CXmlAttr& CXmlNode::AddAttribute(const std::string& name, const std::string& value) {
    m_attributes.push_back(std::make_unique<CXmlAttr>(CXmlAttr{name, value, this}));
    return *m_attributes.back();
}

CXmlNode& CXmlNode::AppendChild(std::unique_ptr<CXmlNode> child) {
    child->m_pParent = this;
    m_children.push_back(std::move(child));
    return *m_children.back();
}

std::string CXmlNode::ToText(const XML_WRITE_OPTIONS& options) const {
    std::string out;
    WriteTo(out, options, 0);
    return out;
}

namespace {

std::string Encoded(const std::string& text, const XML_WRITE_OPTIONS& options) {
    if (options.bEncodeEntities && options.pEntities)
        return text::EncodeEntities(text, *options.pEntities);
    return text;
}

void NewLine(std::string& out, int depth) {
    out += "\r\n";
    // A negative depth gives no tabs; depth 2 gives CRLF and two tabs.
    out.append(static_cast<size_t>(depth > 0 ? depth : 0), '\t');
}

void WriteAttributes(std::string& out, const CXmlNode& node, const XML_WRITE_OPTIONS& options) {
    if (node.m_attributes.empty())
        return;
    // Every attribute is followed by a space, so an element a with x=1 and nothing inside is
    // written as <a x="1" />.
    out += ' ';
    for (const auto& attr : node.m_attributes) {
        out += attr->m_strName;
        out += '=';
        out += options.chQuote;
        out += Encoded(attr->m_strValue, options);
        out += options.chQuote;
        out += ' ';
    }
}

} // namespace

void CXmlNode::WriteTo(std::string& out, const XML_WRITE_OPTIONS& options, int depth) const {
    // With line breaks on, every node starts on a new line, the first included, so the text begins
    // with CRLF.
    if (options.bLineBreaks)
        NewLine(out, depth);
    switch (m_nKind) {
    case XmlKind::ProcessingInstruction:
        out += "<?" + m_strName;
        WriteAttributes(out, *this, options);
        out += "?>";
        return;
    case XmlKind::Comment:
        // Comment and CDATA bodies are written as stored, without entity encoding.
        out += "<!--" + m_strValue + "-->";
        return;
    case XmlKind::CData:
        out += "<![CDATA[" + m_strValue + "]]>";
        return;
    case XmlKind::Element:
        break;
    }
    out += '<' + m_strName;
    WriteAttributes(out, *this, options);
    // An element with neither children nor text closes itself.
    if (m_children.empty() && m_strValue.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    // Only elements with children are indented; an element holding just text stays on one line, as
    // in <a>x</a>.
    const bool indented = options.bLineBreaks && !m_children.empty();
    const int inner = indented ? depth + 1 : depth;
    for (const auto& child : m_children)
        child->WriteTo(out, options, inner);
    if (!m_strValue.empty()) {
        // The text is written after all children, on its own indented line when there are
        // children.
        if (indented)
            NewLine(out, inner);
        out += Encoded(m_strValue, options);
    }
    if (indented)
        NewLine(out, depth);
    out += "</" + m_strName + '>';
}

} // namespace xml
