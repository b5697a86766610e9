// CXmlNode::LoadFrom: the reader.
//
// The grammar is recursive (an element's content holds elements), but the reader keeps the
// open elements on an explicit stack instead of the call stack, so no input, however deeply
// nested, can overflow it. Each element goes through the same steps a recursive reader
// would take: markup before it, its name, attributes and tag end, then its content loop
// (text, child, end tag) until its end tag, the end of the text or an error.
#include <cctype>
#include <cstring>

#include "xml/XmlNode.h"
#include "xml/XmlText.h"

namespace xml {
namespace {

using text::IsSpace;

class CXmlReader {
public:
    CXmlReader(const char* text, XML_PARSE_OPTIONS& options)
        : m_pEnd(text + std::strlen(text)), m_options(options) {}

    const char* Load(CXmlNode& root, const char* pos);

private:
    // How loading the start of one element came out.
    enum class Opened {
        None,     // failed or ran out of text: every enclosing load returns none
        Nameless, // an end tag or a comment stood where the element was expected
        Complete, // an empty element "<name ... />"
        Content,  // an open tag: its content follows
    };
    struct OPEN_RESULT {
        Opened kind;
        const char* pos;
    };
    enum class EndTag { None, Error, Matched, Skipped };
    struct END_TAG_RESULT {
        EndTag kind;
        const char* pos;
    };

    OPEN_RESULT OpenElement(CXmlNode& node, const char* pos);
    const char* SkipMarkup(CXmlNode& node, const char* pos, bool& nameless);
    const char* ReadSection(CXmlNode& node, const char* pos, const char* opener,
                            const char* terminator, XmlKind kind, bool& nameless);
    const char* ReadAttributes(CXmlNode& node, const char* pos);
    const char* ReadText(CXmlNode& node, const char* pos);
    END_TAG_RESULT ReadEndTag(const CXmlNode& node, const char* pos);
    const char* Unwind(const char* result);

    const char* SkipSpace(const char* p) const {
        while (p < m_pEnd && IsSpace(*p))
            ++p;
        return p;
    }
    bool StartsWith(const char* p, const char* prefix, bool ignoreCase) const;
    const char* FindFirstOf(const char* p, const char* set) const;
    const char* FindUnescaped(const char* p, const char* set) const;
    std::pair<const char*, const char*> FindTerminator(const char* p, const char* term) const;
    void RecordError(const char* pos, int code, std::string message);

    const char* m_pEnd;
    XML_PARSE_OPTIONS& m_options;
    // Elements opened below the root whose end has not been reached, innermost last.
    std::vector<std::unique_ptr<CXmlNode>> m_open;
};

bool CXmlReader::StartsWith(const char* p, const char* prefix, bool ignoreCase) const {
    for (; *prefix; ++p, ++prefix) {
        if (p >= m_pEnd)
            return false;
        char a = *p, b = *prefix;
        if (ignoreCase) {
            a = static_cast<char>(std::tolower(static_cast<unsigned char>(a)));
            b = static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
        }
        if (a != b)
            return false;
    }
    return true;
}

const char* CXmlReader::FindFirstOf(const char* p, const char* set) const {
    for (; p < m_pEnd; ++p)
        if (std::strchr(set, *p))
            return p;
    return nullptr;
}

// Values and text end at delimiters that no backslash stands in front of; a backslash
// always takes the byte after it along, whatever escape character the options name.
const char* CXmlReader::FindUnescaped(const char* p, const char* set) const {
    while (p < m_pEnd) {
        if (*p == '\\') {
            p += (p + 1 < m_pEnd) ? 2 : 1;
            continue;
        }
        if (std::strchr(set, *p))
            return p;
        ++p;
    }
    return m_pEnd;
}

// Finds "?>", "-->" or "]]>" from p: escape characters cannot protect a terminator (a match
// only may not begin on one; inside it they are passed over). Returns where the match
// begins and where it ends, or the end of the text twice when there is none.
std::pair<const char*, const char*> CXmlReader::FindTerminator(const char* p,
                                                               const char* term) const {
    const char escape = m_options.chEscape;
    for (; p < m_pEnd; ++p) {
        if (escape && *p == escape)
            continue;
        const char* q = p;
        const char* t = term;
        while (*t && q < m_pEnd) {
            if (escape && *q == escape) {
                ++q;
                continue;
            }
            if (std::tolower(static_cast<unsigned char>(*q)) !=
                std::tolower(static_cast<unsigned char>(*t)))
                break;
            ++q;
            ++t;
        }
        if (!*t)
            return {p, q};
    }
    return {m_pEnd, m_pEnd};
}

void CXmlReader::RecordError(const char* pos, int code, std::string message) {
    if (m_options.bErrorOccurred)
        return;
    m_options.bErrorOccurred = true;
    m_options.pErrorPosition = pos;
    m_options.nErrorCode = code;
    m_options.strErrorMessage = std::move(message);
}

// A comment or CDATA section where an element was expected becomes a child of the loading
// node's parent, and the loading node stays nameless so that the parent resumes after it.
// Before the first element (no parent) it is skipped.
const char* CXmlReader::ReadSection(CXmlNode& node, const char* pos, const char* opener,
                                    const char* terminator, XmlKind kind, bool& nameless) {
    const char* body = pos + std::strlen(opener);
    auto [bodyEnd, after] = FindTerminator(body, terminator);
    if (node.m_pParent) {
        auto section = std::make_unique<CXmlNode>();
        section->m_nKind = kind;
        section->m_strName = kind == XmlKind::Comment ? "#COMMENT" : "#CDATA";
        section->m_strValue.assign(body, bodyEnd);
        node.m_pParent->AppendChild(std::move(section));
        nameless = true;
    }
    return after;
}

// Processing instructions, comments and CDATA sections in front of an element.
const char* CXmlReader::SkipMarkup(CXmlNode& node, const char* pos, bool& nameless) {
    const char* p = pos;
    bool consumed;
    do {
        consumed = false;
        p = SkipSpace(p);
        if (StartsWith(p, "<?", true)) {
            p = FindTerminator(p + 2, "?>").second;
            consumed = true;
        }
        p = SkipSpace(p);
        if (StartsWith(p, "<!--", false)) {
            p = ReadSection(node, p, "<!--", "-->", XmlKind::Comment, nameless);
            if (nameless)
                return p;
            consumed = true;
        }
        p = SkipSpace(p);
        if (StartsWith(p, "<![CDATA[", true)) {
            p = ReadSection(node, p, "<![CDATA[", "]]>", XmlKind::CData, nameless);
            if (nameless)
                return p;
            consumed = true;
        }
    } while (consumed);
    return p;
}

// Attributes up to the tag's ">" or "/"; nullptr when the text ends first or on error 4.
const char* CXmlReader::ReadAttributes(CXmlNode& node, const char* pos) {
    const char* p = pos;
    for (;;) {
        p = SkipSpace(p);
        if (p == m_pEnd)
            return nullptr;
        if (*p == '>' || *p == '/')
            return p;
        const char* nameEnd = FindFirstOf(p, " =");
        if (!nameEnd) {
            RecordError(p, XML_ERROR_ATTRIBUTE, "<" + node.m_strName + "> attribute has error ");
            return nullptr;
        }
        CXmlAttr& attr = node.AddAttribute(std::string(p, nameEnd), std::string());
        p = SkipSpace(nameEnd);
        if (p == m_pEnd || *p != '=')
            continue;
        p = SkipSpace(p + 1);
        if (p < m_pEnd && (*p == '"' || *p == '\'')) {
            const char quote[2] = {*p, '\0'};
            const char* close = FindUnescaped(p + 1, quote);
            text::CopyText(p + 1, close, attr.m_strValue, m_options);
            if (close == m_pEnd)
                return nullptr;
            p = close + 1;
        } else {
            const char* valueEnd = FindUnescaped(p, " >");
            text::CopyText(p, valueEnd, attr.m_strValue, m_options);
            p = valueEnd;
        }
    }
}

CXmlReader::OPEN_RESULT CXmlReader::OpenElement(CXmlNode& node, const char* pos) {
    const char* lt;
    for (;;) {
        lt = static_cast<const char*>(std::memchr(pos, '<', static_cast<size_t>(m_pEnd - pos)));
        if (!lt)
            return {Opened::None, nullptr};
        if (lt + 1 < m_pEnd && lt[1] == '/')
            return {Opened::Nameless, lt};
        bool nameless = false;
        const char* p = SkipMarkup(node, lt, nameless);
        if (nameless)
            return {Opened::Nameless, p};
        if (p == lt)
            break;
        // Markup was skipped: whatever follows it is looked at as from the start, so text
        // between such markup and the element is passed over like text before the first one.
        pos = p;
    }
    const char* nameEnd = FindFirstOf(lt + 1, " />\t\r\n");
    if (!nameEnd)
        return {Opened::None, nullptr};
    node.m_strName.assign(lt + 1, nameEnd);
    const char* p = ReadAttributes(node, nameEnd);
    if (!p)
        return {Opened::None, nullptr};
    if (*p == '/') {
        if (p + 1 < m_pEnd && p[1] == '>')
            return {Opened::Complete, p + 2};
        RecordError(p, XML_ERROR_NOT_CLOSED_EMPTY, "Element must be closed.");
        return {Opened::None, nullptr};
    }
    return {Opened::Content, p + 1};
}

// Text of an element: only the first run that is not blank becomes its value.
const char* CXmlReader::ReadText(CXmlNode& node, const char* pos) {
    if (pos == m_pEnd || *pos == '<' || !text::IsBlank(node.m_strValue))
        return pos;
    const char* textEnd = FindUnescaped(pos, "<");
    text::CopyText(pos, textEnd, node.m_strValue, m_options);
    return textEnd;
}

CXmlReader::END_TAG_RESULT CXmlReader::ReadEndTag(const CXmlNode& node, const char* pos) {
    if (!(pos && pos + 1 < m_pEnd && pos[0] == '<' && pos[1] == '/'))
        return {EndTag::None, pos};
    const char* p = SkipSpace(pos + 2);
    const char* nameEnd = FindFirstOf(p, " >");
    if (!nameEnd) {
        RecordError(p, XML_ERROR_END_TAG, "it must be closed with </" + node.m_strName + ">");
        return {EndTag::Error, nullptr};
    }
    std::string endName(p, nameEnd);
    if (endName == node.m_strName)
        return {EndTag::Matched, nameEnd + 1};
    if (!m_options.bForceParse) {
        RecordError(p, XML_ERROR_MISMATCH,
                    "'<" + node.m_strName + "> ... </" + endName + ">' is not wel-formed.");
        return {EndTag::Error, nullptr};
    }
    return {EndTag::Skipped, nameEnd + 1};
}

// Every open element returns the same result to its parent, which keeps it when it has a
// name and passes the result on.
const char* CXmlReader::Unwind(const char* result) {
    while (!m_open.empty()) {
        std::unique_ptr<CXmlNode> node = std::move(m_open.back());
        m_open.pop_back();
        CXmlNode* parent = node->m_pParent;
        if (!node->m_strName.empty())
            parent->AppendChild(std::move(node));
    }
    return result;
}

const char* CXmlReader::Load(CXmlNode& root, const char* pos) {
    OPEN_RESULT opened = OpenElement(root, pos);
    if (opened.kind != Opened::Content)
        return opened.pos;
    const char* p = opened.pos;
    bool afterChild = false;
    for (;;) {
        CXmlNode& node = m_open.empty() ? root : *m_open.back();
        if (!afterChild) {
            p = ReadText(node, p);
            if (p == m_pEnd)
                return Unwind(p); // missing end tags at the end are accepted
            auto child = std::make_unique<CXmlNode>();
            child->m_pParent = &node;
            OPEN_RESULT loaded = OpenElement(*child, p);
            if (loaded.kind == Opened::Content) {
                m_open.push_back(std::move(child));
                p = loaded.pos;
                continue;
            }
            if (!child->m_strName.empty())
                node.AppendChild(std::move(child));
            if (loaded.kind == Opened::None)
                return Unwind(nullptr);
            p = loaded.pos;
        }
        END_TAG_RESULT end = ReadEndTag(node, p);
        afterChild = false;
        switch (end.kind) {
        case EndTag::None:
            break;
        case EndTag::Error:
            return Unwind(nullptr);
        case EndTag::Skipped:
            p = end.pos;
            break;
        case EndTag::Matched:
            p = end.pos;
            if (m_open.empty())
                return p;
            // The element is complete: its parent goes on right after the child it loaded.
            std::unique_ptr<CXmlNode> done = std::move(m_open.back());
            m_open.pop_back();
            if (!done->m_strName.empty())
                done->m_pParent->AppendChild(std::move(done));
            afterChild = true;
            break;
        }
    }
}

} // namespace

const char* CXmlNode::LoadFrom(const char* text, XML_PARSE_OPTIONS& options) {
    Reset();
    m_strName.clear();
    m_strValue.clear();
    m_nKind = XmlKind::Element;
    CXmlReader reader(text, options);
    return reader.Load(*this, text);
}

} // namespace xml
