/*
 * Checks the XML reader, the element tree it builds and the writer, mostly on strings given to
 * parse() and at the end on files. Text before the first child is held in an element's text, and
 * text after its end tag in its own tail, which lets the writer restore mixed content. Comments
 * and processing instructions are not kept. Errors carry the source name, a line counted from 1
 * and a column counted from 0.
 */
#include "platform/Xml.hpp"

#include <gtest/gtest.h>

#include "support/TempDir.hpp"

using platform::XmlDocument;
using platform::XmlElement;
using platform::XmlParseError;

namespace {

using Text = std::optional<std::string>;

// The name "doc.xml" is a label for error messages; no such file is opened.
XmlDocument parse(const std::string& doc) {
    return platform::parse_xml(doc, "doc.xml");
}

}  // namespace

TEST(Xml, TextAndTailFollowTheElementTreeRules) {
    struct Case {
        std::string doc;
        Text a_text, a_tail, b_text, b_tail;
    };
    // Fields left out are nullopt, meaning no text, which differs from blank text. Text on both
    // sides of a comment or processing instruction is joined: in the case with t, a has text "t"
    // and b has tail "tail1more". CDATA and entities arrive as plain text, and CR or CRLF as a
    // single newline.
    const Case cases[] = {
        {"<r><a/></r>", {}, {}},
        {"<r><a></a></r>", {}, {}},
        {"<r><a>  \n </a></r>", "  \n ", {}},
        {"<r><a><![CDATA[<x> & y]]></a></r>", "<x> & y", {}},
        {"<r><a>&amp;&#233;&lt;&gt;</a></r>", "&\u00e9<>", {}},
        {"<r><a>one<!-- c -->two</a></r>", "onetwo", {}},
        {"<r><a>t<b/>tail1<?pi x?>more</a></r>", "t", {}, {}, "tail1more"},
        {"<r><a><b/></a></r>", {}, {}, {}, {}},
        {"<r><a>x\r\ny\rz</a></r>", "x\ny\nz", {}},
        {"<!DOCTYPE r [<!ENTITY e \"ent\">]><r><a>&e;</a></r>", "ent", {}},
        {"<r><a>\n  <b>v</b>\n</a>\n</r>", "\n  ", "\n", "v", "\n"},
    };
    for (const auto& c : cases) {
        XmlDocument doc = parse(c.doc);
        auto found = doc.root.find_all("a");
        // Has to be ASSERT: going on with an empty result would read found[0] out of bounds.
        ASSERT_EQ(found.size(), 1u) << c.doc;
        const XmlElement& a = *found[0];
        EXPECT_EQ(a.text, c.a_text) << c.doc;
        EXPECT_EQ(a.tail, c.a_tail) << c.doc;
        if (!a.children.empty()) {
            EXPECT_EQ(a.children[0].text, c.b_text) << c.doc;
            EXPECT_EQ(a.children[0].tail, c.b_tail) << c.doc;
        }
    }
}

TEST(Xml, PathsSelectChildrenLevelByLevelInDocumentOrder) {
    // T/OS takes direct children at each step: the OS inside X and the one directly under r are
    // passed over, while the second T still contributes "3".
    XmlDocument doc = parse(
        "<r><T><OS n='1'/><X><OS n='no'/></X><OS n='2'/></T><OS n='top'/><T><OS n='3'/></T></r>");
    std::vector<std::string> names;
    for (const auto* e : doc.root.find_all("T/OS")) names.push_back(*e->attribute("n"));
    EXPECT_EQ(names, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(doc.root.find_all("r").empty()) << "the root itself is never matched";
    EXPECT_TRUE(doc.root.find_all("t/OS").empty()) << "tags compare with case";
    EXPECT_EQ(doc.root.find_all("OS").size(), 1u);
}

TEST(Xml, IterWalksDepthFirstFromTheElementItself) {
    XmlDocument doc = parse("<r><a n='self'><a n='1'><a n='2'/></a><b><a n='3'/></b></a></r>");
    std::vector<std::string> order;
    // The outer a comes first because the walk includes its starting element. The b is not
    // returned but is still descended into, which yields "3".
    for (const auto* e : doc.root.children[0].iter("a")) order.push_back(*e->attribute("n"));
    EXPECT_EQ(order, (std::vector<std::string>{"self", "1", "2", "3"}));
}

TEST(Xml, AttributesKeepTheirOrderAndValues) {
    XmlDocument doc = parse("<r z='1' a=\"two &amp; &quot;\" m='x&#10;y'/>");
    // Attributes keep their written order z, a, m instead of being sorted. The newline survives
    // because it was given as a reference; XML turns a raw one in an attribute into a blank.
    EXPECT_EQ(doc.root.attributes, (std::vector<std::pair<std::string, std::string>>{
                                       {"z", "1"}, {"a", "two & \""}, {"m", "x\ny"}}));
    EXPECT_EQ(doc.root.attribute("missing"), nullptr);
}

TEST(Xml, EncodingComesFromTheDeclaration) {
    struct Case {
        std::string bytes, text;
    };
    // The expected text is the same whatever the input encoding: byte 80 in windows-1252 and A4 in
    // ISO-8859-15 both give the euro sign. The last case is UTF-16 with a byte order mark; its
    // length of 18 is passed because the text contains null bytes.
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xe9</r>", "caf\u00e9"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\x80\xe9</r>", "\u20ac\u00e9"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><r>\xa4</r>", "\u20ac"},
        {"<?xml version=\"1.0\"?><r>caf\xc3\xa9</r>", "caf\u00e9"},
        {std::string("\xff\xfe<\0r\0>\0\xe9\0<\0/\0r\0>\0", 18), "\u00e9"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.bytes).root.text, c.text) << c.bytes;
}

TEST(Xml, EncodingsThatAreNotSingleByteAreRefused) {
    for (std::string name : {"x-nothing", "Shift_JIS"}) {
        try {
            parse("<?xml version=\"1.0\" encoding=\"" + name + "\"?><r>x</r>");
            ADD_FAILURE() << name;
        } catch (const XmlParseError& e) {
            // Column 30 is where the encoding name begins, after the 30 characters that lead up to
            // it.
            EXPECT_EQ(std::string(e.what()), "doc.xml: unknown encoding: line 1, column 30")
                << name;
        }
    }
}

TEST(Xml, ParseErrorsNameTheFileLineAndColumn) {
    struct Case {
        std::string doc, message;
        int line, column;
    };
    // In the second line of the first case, two blanks, the three characters of the opening tag
    // and two more put the wrong name at column 7. A repeated attribute is reported where its
    // second name starts.
    const Case cases[] = {
        {"<r>\n  <a></b>\n</r>", "mismatched tag", 2, 7},
        {"", "no element found", 1, 0},
        {"<r>", "no element found", 1, 3},
        {"<r a=\"1\" a=\"2\"/>", "duplicate attribute", 1, 9},
        {"<r>&nope;</r>", "undefined entity", 1, 3},
    };
    for (const auto& c : cases) {
        try {
            parse(c.doc);
            ADD_FAILURE() << c.doc;
        } catch (const XmlParseError& e) {
            EXPECT_EQ(std::string(e.what()), "doc.xml: " + c.message + ": line " +
                                                 std::to_string(c.line) + ", column " +
                                                 std::to_string(c.column));
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.column, c.column);
        }
    }
}

TEST(Xml, DeepNestingFailsAsAParseErrorInsteadOfExhaustingTheStack) {
    auto nest = [](int levels) {
        std::string doc;
        for (int i = 0; i < levels; ++i) doc += "<a>";
        for (int i = 0; i < levels; ++i) doc += "</a>";
        return doc;
    };
    try {
        parse(nest(50'000));
        ADD_FAILURE() << "no error";
    } catch (const XmlParseError& e) {
        EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
        EXPECT_TRUE(std::string(e.what()).starts_with("doc.xml: ")) << e.what();
        EXPECT_EQ(e.line, 1);
        // Each opening tag takes three characters, so 500 levels fill columns 0 to 1499 and the
        // 501st tag starts at 1500.
        EXPECT_EQ(e.column, 1500);
    }
    // As deep as allowed: read, copied, written and read back.
    XmlDocument doc = parse(nest(500));
    XmlDocument copy = doc;
    EXPECT_EQ(serialize_xml(copy), serialize_xml(parse(serialize_xml(doc))));
}

TEST(Xml, WriterDropsDeclarationsAndEscapes) {
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- head -->\n<!DOCTYPE Settings>\n"
        "<Settings version=\"1\" note=\"a&quot;b&amp;c&lt;d&gt;e&#13;&#10;f&#9;g\">\n"
        "  <BaseUrl>http://x/?a=1&amp;b=2</BaseUrl>\n  <!-- inside -->\n  <Empty/>\n"
        "  <Blank></Blank>\n  <Name>caf\u00e9 \u20ac \U0001F600 &lt;tag&gt;</Name>\n"
        "  <?pi data?>\n"
        "  <Toolchain><OS name=\"Windows\" b='x'><UrlPath>/w</UrlPath></OS></Toolchain>\n"
        "</Settings>\n<!-- after -->\n";
    // The comment and the instruction vanish but the blanks around them stay, leaving lines of two
    // blanks. Inside attributes quotes, tabs and line breaks are written as references, so they
    // survive the next reading. Characters beyond ASCII become decimal references.
    const std::string expected =
        "<Settings version=\"1\" note=\"a&quot;b&amp;c&lt;d&gt;e&#13;&#10;f&#09;g\">\n"
        "  <BaseUrl>http://x/?a=1&amp;b=2</BaseUrl>\n  \n  <Empty />\n  <Blank />\n"
        "  <Name>caf&#233; &#8364; &#128512; &lt;tag&gt;</Name>\n  \n"
        "  <Toolchain><OS name=\"Windows\" b=\"x\"><UrlPath>/w</UrlPath></OS></Toolchain>\n"
        "</Settings>";
    XmlDocument parsed = parse(doc);
    EXPECT_EQ(platform::serialize_xml(parsed), expected);

    std::string crlf;
    // Real newlines alone are exchanged; the line break written as a reference in the note
    // attribute must stay the same.
    for (char c : expected) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(platform::serialize_xml(parsed, "\r\n"), crlf);
}

TEST(Xml, WrittenFileReadsBackTheSameTree) {
    testsupport::TempDir dir;
    XmlDocument doc = parse("<r a='&#9;\"&lt;'>\u00e9<b>x &amp; y</b>tail<c/></r>");
    // The second child had no text, so the assignment below also covers text added after parsing.
    doc.root.children[1].text = "new \u4e2d";
    platform::write_xml_file(doc, dir / "out.xml");
    XmlDocument back = platform::parse_xml_file(dir / "out.xml");
    EXPECT_EQ(back.root.attributes, doc.root.attributes);
    EXPECT_EQ(back.root.text, "\u00e9");
    EXPECT_EQ(back.root.children[0].text, "x & y");
    EXPECT_EQ(back.root.children[0].tail, "tail");
    EXPECT_EQ(back.root.children[1].text, "new \u4e2d");
}

TEST(Xml, FileErrorsNameTheFile) {
    testsupport::TempDir dir;
    const auto missing = (dir / "missing.xml").string();
    try {
        platform::parse_xml_file(missing);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "[Errno 2] No such file or directory: '" + missing + "'");
    }
    testsupport::write_file(dir / "bad.xml", "<r>\n<a>\n</r>");
    try {
        platform::parse_xml_file(dir / "bad.xml");
        ADD_FAILURE();
    } catch (const XmlParseError& e) {
        // The path takes the place of the label. The r of the closing tag is at column 2 while a
        // is still open.
        EXPECT_EQ(std::string(e.what()),
                  (dir / "bad.xml").string() + ": mismatched tag: line 3, column 2");
    }
}
