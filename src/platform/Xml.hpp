#pragma once
// An XML element tree in the classic element-tree shape: each element has a tag, attributes in
// file order, a text (character data before its first child) and a tail (character data after its
// end tag). Comments, processing instructions and declarations are not kept.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct XmlElement {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::optional<std::string> text;
    std::optional<std::string> tail;
    std::vector<XmlElement> children;

    // The value of attribute `name`, or null when the element has none.
    const std::string* attribute(std::string_view name) const;
    // The elements at `path` ("A/B"): children of this element tagged A, then their children
    // tagged B, in document order. This element itself is never matched.
    std::vector<const XmlElement*> find_all(std::string_view path) const;
    std::vector<XmlElement*> find_all(std::string_view path);
    // This element and every element below it tagged `tag`, depth first in document order.
    std::vector<const XmlElement*> iter(std::string_view tag) const;
};

// A parsed document: its root element (declarations and what lies outside the root are dropped).
struct XmlDocument {
    XmlElement root;
};

// A document that is not well-formed; the message names the file, the line and the column.
class XmlParseError : public std::runtime_error {
public:
    XmlParseError(const std::string& message, int line, int column)
        : std::runtime_error(message), line(line), column(column) {}
    int line;
    int column;
};

// Parses a document held in memory. The encoding comes from the declaration or byte-order mark
// (UTF-8 by default); single-byte encodings beyond those the parser knows are mapped byte by byte.
// `source` names the document in error messages.
XmlDocument parse_xml(std::string_view bytes, const std::string& source);
// Reads and parses a whole file; a file that cannot be read fails with the file system's error.
XmlDocument parse_xml_file(const std::filesystem::path& path);

// The document as it is written back: no declaration, US-ASCII with "&#N;" for every other
// character, "<tag />" for an element with neither text nor children, and `line_end` for each
// line feed.
std::string serialize_xml(const XmlDocument& doc, std::string_view line_end = "\n");
// Writes the document to `path`, replacing its content, with the platform's line end.
void write_xml_file(const XmlDocument& doc, const std::filesystem::path& path);

}  // namespace platform
