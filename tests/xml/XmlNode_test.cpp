/*
 * Tests CXmlNode, a tree of nodes, each with a kind, a name, a value, attributes and owned
 * children that point back to their parent. LoadFrom reads one element from text and records only
 * the first error in XML_PARSE_OPTIONS. The behaviour it pins down differs from standard XML in
 * places: backslash escapes, unquoted values, and a value taken from the first non-blank text.
 * ToText writes the tree back, controlled by XML_WRITE_OPTIONS. Describe gives a compact string of
 * a tree, so most checks compare whole trees. Lookups, Reset, round trips and a mutation run over
 * random edits complete the set.
 */
#include "xml/XmlNode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace xml {
namespace {

// A compact picture of a tree: name[attr=value,...]"value"(child child ...)
std::string Describe(const CXmlNode& node) {
    // Builds the string recursively, keeping attribute and child order. Empty parts are left out,
    // so a bare element is just its name, for example "a[k=1]\"v\"(b)".
    std::string out = node.m_strName;
    if (!node.m_attributes.empty()) {
        out += '[';
        for (size_t i = 0; i < node.m_attributes.size(); ++i) {
            if (i)
                out += ',';
            out += node.m_attributes[i]->m_strName + "=" + node.m_attributes[i]->m_strValue;
        }
        out += ']';
    }
    if (!node.m_strValue.empty())
        out += '"' + node.m_strValue + '"';
    if (!node.m_children.empty()) {
        out += '(';
        for (size_t i = 0; i < node.m_children.size(); ++i) {
            if (i)
                out += ' ';
            out += Describe(*node.m_children[i]);
        }
        out += ')';
    }
    return out;
}

struct LOAD_CASE {
    const char* label;
    std::string text;
    const char* tree;    // Describe() of the loaded node
    int errorCode;       // 0: no error recorded
    const char* message; // the recorded message, when errorCode != 0
};

// Every row is loaded with default options. A backslash drops itself and keeps the next character,
// so "C:\dir" loads as "C:dir". An element's value is its first non-blank text run. Errors 1 to 4
// each have their own fixed message.
const LOAD_CASE kLoadCases[] = {
    {"empty element pair", "<Option></Option>", "Option", 0, ""},
    {"double quotes", "<a k=\"v w\"/>", "a[k=v w]", 0, ""},
    {"apostrophes load like double quotes", "<a k='v w'/>", "a[k=v w]", 0, ""},
    {"unquoted value ends at >, tag stays open", "<URL Value=abc>", "URL[Value=abc]", 0, ""},
    {"unquoted value ends at a space", "<a k=abc j=d/>", "a[k=abc,j=d/]", 0, ""},
    {"escaped quote stays in a quoted value", "<a k=\"x\\\"y\"/>", "a[k=x\"y]", 0, ""},
    {"entities decode once", "<a k=\"&amp;lt;\"/>", "a[k=&lt;]", 0, ""},
    {"all five entities", "<a>&amp;&quot;&apos;&lt;&gt;</a>", "a\"&\"'<>\"", 0, ""},
    {"numeric references stay", "<a k=\"&#65;\">&#66;</a>", "a[k=&#65;]\"&#66;\"", 0, ""},
    {"entities are case-sensitive", "<a>&AMP;</a>", "a\"&AMP;\"", 0, ""},
    {"a backslash is removed", "<a k=\"C:\\dir\">C:\\dir</a>", "a[k=C:dir]\"C:dir\"", 0, ""},
    {"a doubled backslash yields one", "<a>C:\\\\dir</a>", "a\"C:\\dir\"", 0, ""},
    {"an escaped < belongs to the text", "<a>1\\<2</a>", "a\"1<2\"", 0, ""},
    {"declaration and comments before the root are skipped",
     "<?xml version=\"1.0\"?>\r\n<!-- note -->\r\n<root a=\"1\"/>", "root[a=1]", 0, ""},
    {"declaration right before the root", "<?XML?><r/>", "r", 0, ""},
    {"text between skipped markup and the root", "<!--c-->junk<r/>", "r", 0, ""},
    {"comment inside an element", "<a><!-- hi --></a>", "a(#COMMENT\" hi \")", 0, ""},
    {"CDATA inside an element, case-insensitive opener", "<a><![cdata[x<y]]></a>",
     "a(#CDATA\"x<y\")", 0, ""},
    {"comment raw: no escapes, no entities", "<a><!--&amp;\\x--></a>", "a(#COMMENT\"&amp;\\x\")", 0,
     ""},
    {"an escape cannot protect a terminator", "<a><!--p-\\->q</a>", "a\"q\"(#COMMENT\"p\")", 0, ""},
    {"an escape before the terminator stays in the body", "<a><!--p\\-->q</a>",
     "a\"q\"(#COMMENT\"p\\\")", 0, ""},
    {"a comment without terminator runs to the end", "<a><!--open", "a(#COMMENT\"open\")", 0, ""},
    {"children in order", "<r><a/><b x=\"1\"/><c></c></r>", "r(a b[x=1] c)", 0, ""},
    {"mismatched end tag", "<a><b></a>", "a(b)", 3, "'<b> ... </a>' is not wel-formed."},
    {"slash not closing a tag", "<a/ >", "a", 1, "Element must be closed."},
    {"attribute name without = or space", "<a b>", "a", 4, "<a> attribute has error "},
    {"attribute without value", "<a b >", "a[b=]", 0, ""},
    {"attribute without value before another", "<a b c=\"2\"/>", "a[b=,c=2]", 0, ""},
    {"end tag cut off", "<a></a", "a", 2, "it must be closed with </a>"},
    {"missing end tag at the end", "<a>text", "a\"text\"", 0, ""},
    {"missing end tags of nested elements", "<a><b><c>x", "a(b(c\"x\"))", 0, ""},
    {"first blank run gives way to later text", "<a>  <b/>x</a>", "a\"x\"(b)", 0, ""},
    {"first non-blank run stays", "<a>x<b/>y</a>", "a\"x\"(b)", 0, ""},
    {"end tag with a space resumes at >", "<r><a></a >z</r>", "r\">z\"(a)", 0, ""},
    {"end tag name after whitespace", "<a></ a>", "a", 0, ""},
    {"two attributes of one name both stay", "<a k=\"1\" k=\"2\"/>", "a[k=1,k=2]", 0, ""},
    {"missing closing quote: value is the rest", "<a k=\"abc", "a[k=abc]", 0, ""},
    {"tag name running to the end", "<abc", "", 0, ""},
    {"no markup at all", "just text", "", 0, ""},
    {"empty text", "", "", 0, ""},
    {"an end tag where an element was expected", "</a>", "", 0, ""},
    {"UTF-8 text passes through", "<a k=\"\xed\x95\x9c\">\xea\xb8\x80</a>",
     "a[k=\xed\x95\x9c]\"\xea\xb8\x80\"", 0, ""},
};

// Each row gets fresh options and a fresh node. All error fields are checked together, so the
// flag, code, message and position must agree: all set on an error and all clear otherwise.
TEST(XmlLoad, Cases) {
    for (const LOAD_CASE& c : kLoadCases) {
        SCOPED_TRACE(c.label);
        XML_PARSE_OPTIONS options;
        CXmlNode node;
        node.LoadFrom(c.text.c_str(), options);
        EXPECT_EQ(Describe(node), c.tree);
        EXPECT_EQ(options.bErrorOccurred, c.errorCode != 0);
        EXPECT_EQ(options.nErrorCode, c.errorCode);
        EXPECT_EQ(options.strErrorMessage, c.message);
        EXPECT_EQ(options.pErrorPosition != nullptr, c.errorCode != 0);
    }
}

// The result points just past what was consumed: "<a/>" gives +4 and "<a>x</a>" gives +8. Before a
// leading end tag, loading stops at its '<' (+2) and leaves the name empty. Unclosed nesting runs
// to the end of the text (+7).
TEST(XmlLoad, ReturnsThePositionAfterTheElement) {
    const char* text = "<a/>rest";
    XML_PARSE_OPTIONS options;
    CXmlNode node;
    EXPECT_EQ(node.LoadFrom(text, options), text + 4);

    const char* closed = "<a>x</a>tail";
    EXPECT_EQ(node.LoadFrom(closed, options), closed + 8);

    const char* endTag = "  </a>";
    EXPECT_EQ(node.LoadFrom(endTag, options), endTag + 2);
    EXPECT_EQ(node.m_strName, "");

    const char* open = "<a><b/>";
    EXPECT_EQ(node.LoadFrom(open, options), open + 7);
}

// The second text also has a mismatch, but the stored code, message and position stay those of the
// first error, at the '/' two characters into the first text.
TEST(XmlLoad, OnlyTheFirstErrorIsKept) {
    XML_PARSE_OPTIONS options;
    CXmlNode node;
    const char* first = "<a/ >";
    node.LoadFrom(first, options);
    node.LoadFrom("<a><b></c></a>", options);
    EXPECT_EQ(options.nErrorCode, 1);
    EXPECT_EQ(options.strErrorMessage, "Element must be closed.");
    EXPECT_EQ(options.pErrorPosition, first + 2);
}

// The tree may still be built, but any error makes the result null.
TEST(XmlLoad, ErrorsLeaveLoadResultNone) {
    XML_PARSE_OPTIONS options;
    CXmlNode node;
    EXPECT_EQ(node.LoadFrom("<r><a><b></a></r>", options), nullptr);
    EXPECT_TRUE(options.bErrorOccurred);
}

// With bForceParse the stray "</c>" is skipped without an error. "y" is lost because b already
// holds "x" as its first non-blank text.
TEST(XmlLoad, ForceParseSkipsMismatchedEndTags) {
    XML_PARSE_OPTIONS options;
    options.bForceParse = true;
    CXmlNode node;
    node.LoadFrom("<a><b>x</c>y</b><d/></a>", options);
    EXPECT_FALSE(options.bErrorOccurred);
    EXPECT_EQ(Describe(node), "a(b\"x\" d)");
}

// chEscape 0 keeps the backslash, and bTrimValue trims attribute and text values alike. With
// bDecodeEntities off, "&amp;" stays as written.
TEST(XmlLoad, EscapeAndTrimOptions) {
    XML_PARSE_OPTIONS options;
    options.chEscape = 0;
    options.bTrimValue = true;
    CXmlNode node;
    node.LoadFrom("<a k=\" C:\\dir \">  t  </a>", options);
    EXPECT_EQ(Describe(node), "a[k=C:\\dir]\"t\"");

    XML_PARSE_OPTIONS raw;
    raw.bDecodeEntities = false;
    node.LoadFrom("<a>&amp;</a>", raw);
    EXPECT_EQ(node.m_strValue, "&amp;");
}

// The comment is counted as a child of its own kind, and each parent pointer is the address of the
// node that owns that child.
TEST(XmlLoad, ChildrenKeepTheirParent) {
    XML_PARSE_OPTIONS options;
    CXmlNode node;
    node.LoadFrom("<r><a><b/></a><!--c--></r>", options);
    ASSERT_EQ(node.m_children.size(), 2u);
    EXPECT_EQ(node.m_pParent, nullptr);
    EXPECT_EQ(node.m_children[0]->m_pParent, &node);
    EXPECT_EQ(node.m_children[0]->m_children[0]->m_pParent, node.m_children[0].get());
    EXPECT_EQ(node.m_children[1]->m_nKind, XmlKind::Comment);
    EXPECT_EQ(node.m_attributes.size(), 0u);
}

// The whole 200000-level chain must be built with no error, even though none of the elements is
// closed.
TEST(XmlLoad, DeepNestingNeitherOverflowsNorFails) {
    const int depth = 200000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    text += "x";
    XML_PARSE_OPTIONS options;
    CXmlNode node;
    node.LoadFrom(text.c_str(), options);
    EXPECT_FALSE(options.bErrorOccurred);
    int levels = 1;
    const CXmlNode* p = &node;
    while (!p->m_children.empty()) {
        p = p->m_children[0].get();
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(p->m_strValue, "x");

    // Appending 200000 wrong end tags must instead stop at the first mismatch, with code 3.
    for (int i = 0; i < depth; ++i)
        text += "</b>";
    XML_PARSE_OPTIONS mismatched;
    node.LoadFrom(text.c_str(), mismatched);
    EXPECT_EQ(mismatched.nErrorCode, 3);
}

// A second load must drop the earlier attribute, value and child, not merge with them.
TEST(XmlLoad, LoadingAgainReplacesEverything) {
    XML_PARSE_OPTIONS options;
    CXmlNode node;
    node.LoadFrom("<a k=\"1\">v<b/></a>", options);
    node.LoadFrom("<c/>", options);
    EXPECT_EQ(Describe(node), "c");
}

// ChildrenNamed matches case-sensitively, so "url" is left out. FindAttribute returns the first of
// several attributes with one name.
TEST(XmlTree, LookupsAndReset) {
    XML_PARSE_OPTIONS options;
    CXmlNode node;
    node.LoadFrom("<r k=\"1\" k=\"2\"><URL/><String/><URL x=\"y\"/><url/></r>", options);
    std::vector<CXmlNode*> urls = node.ChildrenNamed("URL");
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(Describe(*urls[1]), "URL[x=y]");
    EXPECT_TRUE(node.ChildrenNamed("Missing").empty());
    ASSERT_NE(node.FindAttribute("k"), nullptr);
    EXPECT_EQ(node.FindAttribute("k")->m_strValue, "1");
    EXPECT_EQ(node.FindAttribute("K"), nullptr);

    // AddAttribute appends and sets the parent, so the first "k" still wins a lookup.
    CXmlAttr& added = node.AddAttribute("k", "3");
    EXPECT_EQ(added.m_pParent, &node);
    EXPECT_EQ(node.m_attributes.back().get(), &added);
    EXPECT_EQ(node.FindAttribute("k")->m_strValue, "1");

    // Reset clears attributes and children but keeps the name and the value.
    node.m_strValue = "v";
    node.Reset();
    EXPECT_EQ(Describe(node), "r\"v\"");
}

// Default options put CRLF and one tab per depth before each tag, encode entities and use double
// quotes.
std::string Written(const CXmlNode& node) {
    return node.ToText(XML_WRITE_OPTIONS{});
}

TEST(XmlWrite, WorkedExample) {
    XML_PARSE_OPTIONS options;
    CXmlNode node;
    node.LoadFrom("<Option></Option>", options);
    node.AddAttribute("DirectlyRun", "0");
    node.AddAttribute("WindowMode", "1");
    // An empty element with attributes is written self-closed, with a space before "/>".
    EXPECT_EQ(Written(node), "\r\n<Option DirectlyRun=\"0\" WindowMode=\"1\" />");
}

TEST(XmlWrite, LayoutOfChildrenAndValues) {
    CXmlNode root;
    root.m_strName = "r";
    root.m_strValue = "t";
    auto child = std::make_unique<CXmlNode>();
    child->m_strName = "c";
    child->m_strValue = "v";
    auto grand = std::make_unique<CXmlNode>();
    grand->m_strName = "g";
    child->AppendChild(std::move(grand));
    root.AppendChild(std::move(child));
    auto bare = std::make_unique<CXmlNode>();
    bare->m_strName = "e";
    bare->AddAttribute("k", "a<b\"c");
    root.AppendChild(std::move(bare));

    // When an element has children, its value comes after them on its own line. A childless
    // element without attributes is written "<g/>", and with attributes " />".
    EXPECT_EQ(Written(root), "\r\n<r>"
                             "\r\n\t<c>"
                             "\r\n\t\t<g/>"
                             "\r\n\t\tv"
                             "\r\n\t</c>"
                             "\r\n\t<e k=\"a&lt;b&quot;c\" />"
                             "\r\n\tt"
                             "\r\n</r>");

    XML_WRITE_OPTIONS flat;
    flat.bLineBreaks = false;
    flat.bEncodeEntities = false;
    flat.chQuote = '\'';
    // The same tree written flat, with single quotes and no entity encoding, so '<' and '"' appear
    // raw inside the value.
    EXPECT_EQ(root.ToText(flat), "<r><c><g/>v</c><e k='a<b\"c' />t</r>");
}

TEST(XmlWrite, ValueWithoutChildrenStaysOnTheLine) {
    CXmlNode node;
    node.m_strName = "a";
    node.m_strValue = "a<b";
    // Without children the value stays between the tags on one line, still entity-encoded.
    EXPECT_EQ(Written(node), "\r\n<a>a&lt;b</a>");
}

TEST(XmlWrite, OtherKinds) {
    CXmlNode root;
    root.m_strName = "r";
    const std::pair<XmlKind, const char*> kinds[] = {
        {XmlKind::Comment, "<!-- a&b -->"},
        {XmlKind::CData, "<![CDATA[ a&b ]]>"},
        {XmlKind::ProcessingInstruction, "<?pi k=\"1\" ?>"},
    };
    // Comments and CDATA are written with their value raw ("a&b" is not encoded). The processing
    // instruction is written with its name and its attributes.
    for (const auto& [kind, expected] : kinds) {
        SCOPED_TRACE(expected);
        CXmlNode node;
        node.m_nKind = kind;
        node.m_strName = "pi";
        node.m_strValue = " a&b ";
        if (kind == XmlKind::ProcessingInstruction)
            node.AddAttribute("k", "1");
        EXPECT_EQ(Written(node), std::string("\r\n") + expected);
    }
}

// Written without line breaks, a document reads back as the same tree. (With line breaks
// the indentation becomes blank text of the elements that have children.)
TEST(XmlWrite, RoundTrips) {
    // A flat write must load back to the same tree and then write the same text, so any difference
    // between reader and writer shows up here.
    XML_WRITE_OPTIONS flat;
    flat.bLineBreaks = false;
    const char* texts[] = {
        "<Option DirectlyRun=\"1\" WindowMode=\"0\"/>",
        "<r a=\"x &amp; y\"><c>v &lt; w</c><d><!--note--><e k=\"'\"/></d>text</r>",
        "<r><![CDATA[raw <data>]]></r>",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        XML_PARSE_OPTIONS first;
        CXmlNode node;
        node.LoadFrom(text, first);
        ASSERT_FALSE(first.bErrorOccurred);
        std::string written = node.ToText(flat);
        XML_PARSE_OPTIONS second;
        CXmlNode again;
        again.LoadFrom(written.c_str(), second);
        EXPECT_FALSE(second.bErrorOccurred);
        EXPECT_EQ(Describe(again), Describe(node));
        EXPECT_EQ(again.ToText(flat), written);
    }
}

TEST(XmlWrite, BackslashIsWrittenAsItIsAndLostOnReload) {
    CXmlNode node;
    node.m_strName = "a";
    node.AddAttribute("path", "C:\\dir");
    std::string written = Written(node);
    // The writer does not escape the backslash, so reloading applies the default escape and the
    // value becomes "C:dir".
    EXPECT_EQ(written, "\r\n<a path=\"C:\\dir\" />");
    XML_PARSE_OPTIONS options;
    CXmlNode again;
    again.LoadFrom(written.c_str(), options);
    EXPECT_EQ(again.FindAttribute("path")->m_strValue, "C:dir");
}

} // namespace
} // namespace xml

namespace xml {
namespace {

// Any bytes at all must load to some tree or a recorded error of the four kinds, never a
// crash or a hang; the sanitizer build checks the memory side.
TEST(XmlLoad, MutatedDocumentsNeverBreakTheReader) {
    const std::string seeds[] = {
        "<?xml version=\"1.0\"?><C><URL Key=\"Revisions\" Value=\"http://h/p/\"/>"
        "<String Key='Checking' Value=\"a\\\"b &amp; c\"/><!-- x --><![CDATA[y]]></C>",
        "\r\n<Option DirectlyRun=\"0\" WindowMode=\"1\" />",
        "<a><b>t</b ><c k=v/></ a>",
    };
    // The alphabet leans towards markup characters, so edits often create or break tags, quotes,
    // entities, comments and CDATA.
    const char alphabet[] = "<>/?!-[]=\"' \\&;amp\r\nCDATAx";
    // A fixed seed makes every run apply the same edits, so a failure can be reproduced.
    std::mt19937 random(20261215);
    for (int round = 0; round < 20000; ++round) {
        std::string text = seeds[round % 3];
        // Between one and six edits per round, each a replacement, an insertion or an erase of up
        // to four characters.
        int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            size_t at = random() % text.size();
            // One draw in four is any byte value, including NUL and bytes above 127; otherwise the
            // character comes from the alphabet.
            char c = (random() % 4 == 0) ? static_cast<char>(random() % 256)
                                         : alphabet[random() % (sizeof alphabet - 1)];
            switch (random() % 3) {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                break;
            default:
                // std::string::erase shortens a count that runs past the end, so erasing near the
                // end is allowed.
                text.erase(at, 1 + random() % 4);
            }
        }
        XML_PARSE_OPTIONS options;
        CXmlNode node;
        const char* end = node.LoadFrom(text.c_str(), options);
        // A non-null result must point inside the text or at its terminating NUL.
        if (end) {
            EXPECT_GE(end, text.c_str());
            EXPECT_LE(end, text.c_str() + text.size());
        }
        // A recorded error must be one of the four known codes and must come with a null result.
        if (options.bErrorOccurred) {
            EXPECT_GE(options.nErrorCode, 1);
            EXPECT_LE(options.nErrorCode, 4);
            EXPECT_EQ(end, nullptr);
        }
    }
}

} // namespace
} // namespace xml
