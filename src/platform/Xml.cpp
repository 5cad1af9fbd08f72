/*
 * Reads XML through expat into a tree of nested elements and writes such a tree back as ASCII
 * text. parse_xml registers plain callbacks that forward expat's events to a TreeBuilder, which
 * hands over the finished tree only after the parse has succeeded. Writing takes two passes:
 * write_element escapes the tree into one UTF-8 string, then to_ascii replaces line feeds and
 * non-ASCII characters. The file functions wrap these two directions with binary streams and
 * errno-based messages.
 */
#include "platform/Xml.hpp"

#include <expat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/Charset.hpp"
#include "platform/Paths.hpp"

namespace platform {
namespace {

#ifdef _WIN32
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

// "A/B" gives "A" and "B"; an empty path gives one empty tag, not an empty list. The views point
// into `path`, which must outlive them.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> tags;
    size_t from = 0;
    while (true) {
        size_t slash = path.find('/', from);
        tags.push_back(path.substr(from, slash == std::string_view::npos ? slash : slash - from));
        if (slash == std::string_view::npos) return tags;
        from = slash + 1;
    }
}

// Elem is XmlElement with or without const, so both find_all overloads share this walk. Each tag
// replaces the selection by the matching children, one level at a time. The pointers lead into the
// children vectors and hold only until those vectors change.
template <class Elem>
std::vector<Elem*> find_path(Elem& start, std::string_view path) {
    std::vector<Elem*> selected{&start};
    for (std::string_view tag : split_path(path)) {
        std::vector<Elem*> next;
        for (Elem* e : selected)
            for (auto& child : e->children)
                if (child.tag == tag) next.push_back(&child);
        selected = std::move(next);
    }
    return selected;
}

void collect(const XmlElement& e, std::string_view tag, std::vector<const XmlElement*>& out) {
    if (e.tag == tag) out.push_back(&e);
    for (const auto& child : e.children) collect(child, tag, out);
}

// Settings files nest a few levels; the limit keeps the tree's recursive walks (copy, write,
// destruction) within the stack.
constexpr std::size_t kMaxNesting = 500;

// Builds the tree from the parser's events the way an element-tree builder does: character data
// goes to the text of the element last opened, or the tail of the element last closed.
class TreeBuilder {
public:
    explicit TreeBuilder(XML_Parser parser) : parser_(parser) {}

    // After a stop the parser may still report a few events; they are dropped.
    void start(const XML_Char* name, const XML_Char** atts) {
        if (too_deep_at_) return;
        // The root arrives with open_ empty, so 500 nested levels pass and the start tag of level
        // 501 stops the parser. The stop makes XML_Parse return an error, which parse_xml tells
        // from a syntax error by too_deep_at.
        if (open_.size() >= kMaxNesting) {
            too_deep_at_ = {static_cast<int>(XML_GetCurrentLineNumber(parser_)),
                            static_cast<int>(XML_GetCurrentColumnNumber(parser_))};
            XML_StopParser(parser_, XML_FALSE);
            return;
        }
        // Pending text belongs to the element before this tag, so it must be stored before last_
        // moves on. In "<a>x<b/>y</a>", the start of b stores "x" as a's text and the end of a
        // stores "y" as b's tail.
        flush();
        XmlElement* e = &root_;
        // Growing the vector may move closed siblings, and last_ may point to one of them; hence
        // the flush before this line and the new last_ after it.
        if (!open_.empty()) e = &open_.back()->children.emplace_back();
        e->tag = name;
        // Expat passes names and values alternately in one array that ends with a null name.
        for (int i = 0; atts[i]; i += 2) e->attributes.emplace_back(atts[i], atts[i + 1]);
        open_.push_back(e);
        last_ = e;
        in_tail_ = false;
    }
    void end() {
        if (too_deep_at_) return;
        flush();
        last_ = open_.back();
        open_.pop_back();
        in_tail_ = true;
    }
    // Expat may deliver one stretch of text in several calls, so the pieces are gathered until the
    // next tag. Comments have no handler here, so text on both sides of one is joined.
    void data(const XML_Char* s, int len) { data_.append(s, static_cast<size_t>(len)); }
    XmlDocument take() { return XmlDocument{std::move(root_)}; }
    // Where the element that went too deep starts, once one did.
    std::optional<std::pair<int, int>> too_deep_at() const { return too_deep_at_; }

private:
    void flush() {
        if (data_.empty()) return;
        if (last_) (in_tail_ ? last_->tail : last_->text) = std::move(data_);
        data_.clear();
    }

    XML_Parser parser_;
    std::optional<std::pair<int, int>> too_deep_at_;
    XmlElement root_;
    std::vector<XmlElement*> open_;  // each lies in its parent's children, untouched while open
    XmlElement* last_ = nullptr;
    bool in_tail_ = false;
    std::string data_;
};

void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** atts) {
    static_cast<TreeBuilder*>(user)->start(name, atts);
}
void XMLCALL on_end(void* user, const XML_Char*) {
    static_cast<TreeBuilder*>(user)->end();
}
void XMLCALL on_data(void* user, const XML_Char* s, int len) {
    static_cast<TreeBuilder*>(user)->data(s, len);
}

int XMLCALL on_unknown_encoding(void*, const XML_Char* name, XML_Encoding* info) {
    auto map = single_byte_code_points(name);
    if (!map) return XML_STATUS_ERROR;
    // Every byte maps to one code point, so expat needs no convert function and the remaining
    // fields can be null.
    for (int b = 0; b < 256; ++b) info->map[b] = (*map)[b];
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

struct ParserDeleter {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

std::string file_error(int err, const std::filesystem::path& path) {
    return "[Errno " + std::to_string(err) + "] " + std::generic_category().message(err) + ": '" +
           path_utf8(path) + "'";
}

// The escapes that text and attribute values share; false for any other character.
bool escape_markup(char c, std::string& out) {
    switch (c) {
        case '&':
            out += "&amp;";
            return true;
        case '<':
            out += "&lt;";
            return true;
        case '>':
            out += "&gt;";
            return true;
        default:
            return false;
    }
}

void escape_text(std::string_view s, std::string& out) {
    for (char c : s)
        if (!escape_markup(c, out)) out += c;
}

// An XML reader turns raw line breaks and tabs in attribute values into spaces, so they are
// written as references. This also keeps to_ascii from replacing an attribute's line feed by the
// line end.
void escape_attribute(std::string_view s, std::string& out) {
    for (char c : s) {
        if (escape_markup(c, out)) continue;
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\t':
                out += "&#09;";
                break;
            default:
                out += c;
        }
    }
}

void write_element(const XmlElement& e, std::string& out) {
    out += '<';
    out += e.tag;
    for (const auto& [name, value] : e.attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        escape_attribute(value, out);
        out += '"';
    }
    // A text that is present but empty counts as none, so such an element without children is
    // written as "<tag />".
    const bool has_text = e.text && !e.text->empty();
    if (has_text || !e.children.empty()) {
        out += '>';
        if (has_text) escape_text(*e.text, out);
        for (const auto& child : e.children) write_element(child, out);
        out += "</" + e.tag + ">";
    } else {
        out += " />";
    }
    // The tail follows the element's own end tag, so the parent's loop over its children need not
    // handle it.
    if (e.tail) escape_text(*e.tail, out);
}

// Length of the UTF-8 sequence starting at s[i] and its code point; a malformed sequence counts as
// one byte standing for U+FFFD.
std::pair<size_t, unsigned> decode_utf8(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return {1, 0xFFFD};
    // The mask keeps the payload bits of the lead byte: five for two bytes, four for three, three
    // for four. For C3 A9 this gives 3, and the next byte makes it 3 * 64 + 41 = 233.
    unsigned cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return {1, 0xFFFD};
        cp = cp << 6 | (cc & 0x3F);
    }
    return {len, cp};
}

std::string to_ascii(std::string_view utf8, std::string_view line_end) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char c = utf8[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            if (c == '\n')
                out += line_end;
            else
                out += c;
            ++i;
            continue;
        }
        auto [len, cp] = decode_utf8(utf8, i);
        // Runs after the markup has been escaped, so this ampersand is not escaped again. A
        // malformed byte becomes "&#65533;" and the scan moves on by one byte.
        out += "&#" + std::to_string(cp) + ";";
        i += len;
    }
    return out;
}

}  // namespace

const std::string* XmlElement::attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes)
        if (key == name) return &value;
    return nullptr;
}

std::vector<const XmlElement*> XmlElement::find_all(std::string_view path) const {
    return find_path(*this, path);
}

std::vector<XmlElement*> XmlElement::find_all(std::string_view path) {
    return find_path(*this, path);
}

std::vector<const XmlElement*> XmlElement::iter(std::string_view tag) const {
    std::vector<const XmlElement*> out;
    collect(*this, tag, out);
    return out;
}

XmlDocument parse_xml(std::string_view bytes, const std::string& source) {
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser) throw std::bad_alloc();
    XML_Parser p = parser.get();
    TreeBuilder builder(p);
    // The callbacks get this address back as their user pointer, so the builder must stay in place
    // until XML_Parse returns.
    XML_SetUserData(p, &builder);
    XML_SetElementHandler(p, on_start, on_end);
    XML_SetCharacterDataHandler(p, on_data);
    XML_SetUnknownEncodingHandler(p, on_unknown_encoding, nullptr);
    // The final 1 says that no more input follows, so a document that breaks off is an error.
    if (XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_ERROR) {
        // Asked first because expat itself would report only that parsing was aborted.
        if (auto at = builder.too_deep_at()) {
            throw XmlParseError(source + ": the document is nested too deeply (more than " +
                                    std::to_string(kMaxNesting) + " levels): line " +
                                    std::to_string(at->first) + ", column " +
                                    std::to_string(at->second),
                                at->first, at->second);
        }
        // Expat counts lines from 1 but columns from 0.
        const int line = static_cast<int>(XML_GetErrorLineNumber(p));
        const int column = static_cast<int>(XML_GetErrorColumnNumber(p));
        throw XmlParseError(source + ": " + XML_ErrorString(XML_GetErrorCode(p)) + ": line " +
                                std::to_string(line) + ", column " + std::to_string(column),
                            line, column);
    }
    return builder.take();
}

XmlDocument parse_xml_file(const std::filesystem::path& path) {
    std::error_code ec;
    // On some systems a directory opens like a file and fails only when read, so it is tested
    // beforehand. If the test itself fails, the result is false and opening the file reports the
    // error.
    if (std::filesystem::is_directory(path, ec)) throw std::runtime_error(file_error(EISDIR, path));
    // Cleared so that an old value is not reported; the fallback codes serve when the stream sets
    // none.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(file_error(errno ? errno : ENOENT, path));
    std::ostringstream bytes;
    // An empty file leaves `bytes` empty, and parse_xml then reports that there is no root
    // element.
    bytes << in.rdbuf();
    if (in.bad()) throw std::runtime_error(file_error(errno ? errno : EIO, path));
    return parse_xml(bytes.str(), path_utf8(path));
}

std::string serialize_xml(const XmlDocument& doc, std::string_view line_end) {
    std::string utf8;
    write_element(doc.root, utf8);
    return to_ascii(utf8, line_end);
}

void write_xml_file(const XmlDocument& doc, const std::filesystem::path& path) {
    // The text is complete before the file is truncated, so a failure while building it leaves the
    // old content in place.
    const std::string content = serialize_xml(doc, kLineEnd);
    errno = 0;
    // Binary mode, because the line ends are already in the text; a Windows text stream would add
    // a second CR.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(file_error(errno ? errno : EACCES, path));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closed before the check, since buffered output may fail only when it is flushed.
    out.close();
    if (!out) throw std::runtime_error(file_error(errno ? errno : EIO, path));
}

}  // namespace platform
