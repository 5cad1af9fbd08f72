// The YAML reader on libyaml's event API: events are composed into a node graph (anchors and
// aliases resolved, plain scalars tagged by the YAML 1.1 resolver), then the graph is built into
// plain data. libyaml's own document loader is not used because it loses plain-vs-quoted.
#include <fmt/format.h>
#include <yaml.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "platform/Encoding.hpp"
#include "platform/Paths.hpp"
#include "platform/Yaml.hpp"
#include "platform/YamlScalars.hpp"

namespace platform {

namespace {

using yaml_scalars::BadScalar;

// Real documents nest a handful of levels; the limits keep hostile ones from exhausting the stack
// (2 MB on Windows, where a failure thrown from a thousand levels down is already too deep).
// Nesting counts through aliases too: a value reached through one is as deep as where it lies.
constexpr int kMaxNesting = 500;
constexpr int kMaxBuildDepth = kMaxNesting + 1;  // the value levels of kMaxNesting collections
// Merge keys copy entries, and merged mappings can merge others: a small file could ask for
// billions of copies. Aliases copy nothing (their value is shared).
constexpr std::size_t kMaxMergedEntries = 100'000;

const std::string kStandard = "tag:yaml.org,2002:";
constexpr std::array kScalarTags = {"str",   "null",      "bool",   "int",
                                    "float", "timestamp", "binary", "merge"};
constexpr std::array kCollectionTags = {"map", "seq", "omap", "pairs", "set"};

// Counted from 1 for error messages; libyaml's own marks count from 0.
struct Mark {
    int line = 0, column = 0;
};

struct Node;
using NodePtr = std::shared_ptr<Node>;

struct Node {
    enum class Kind { Scalar, Sequence, Mapping } kind = Kind::Scalar;
    std::string tag;  // the full tag, resolved
    std::string value;
    std::vector<NodePtr> items;
    std::vector<std::pair<NodePtr, NodePtr>> pairs;
    Mark mark;
    bool composed = false;
    int height = 1;  // levels from this node down to its deepest scalar, aliases followed
};

std::string_view kind_word(Node::Kind kind) {
    switch (kind) {
        case Node::Kind::Scalar:
            return "a scalar";
        case Node::Kind::Sequence:
            return "a sequence";
        case Node::Kind::Mapping:
            return "a mapping";
    }
    return "a node";
}

// The short name of a standard tag ("int"), or "" for any other tag.
std::string standard_name(const std::string& tag) {
    return tag.starts_with(kStandard) ? tag.substr(kStandard.size()) : std::string();
}

template <std::size_t N>
bool is_one_of(const std::string& name, const std::array<const char*, N>& names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// libyaml's parser with one event of look-ahead.
class EventStream {
  public:
    // The parser reads straight from the caller's buffer and source is kept by reference, so both
    // must outlive this object.
    EventStream(std::string_view text, const std::string& source) : text_(text), source_(source) {
        if (!yaml_parser_initialize(&parser_)) throw YamlError("out of memory", source_);
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size());
        yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
    }
    ~EventStream() {
        if (held_) yaml_event_delete(&event_);
        yaml_parser_delete(&parser_);
    }
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Parses only when no event is held, so repeated calls give the same event. The reference and
    // the strings in it last until pop(). On a parse error held_ stays false, and the destructor
    // leaves event_ alone.
    const yaml_event_t& peek() {
        if (!held_) {
            if (!yaml_parser_parse(&parser_, &event_)) fail();
            held_ = true;
        }
        return event_;
    }
    void pop() {
        // Makes pop() work without an earlier peek(), as Composer::document() uses it for the
        // stream start; it can therefore throw on bad text too.
        peek();
        yaml_event_delete(&event_);
        held_ = false;
    }
    static Mark mark(const yaml_mark_t& m) {
        return {static_cast<int>(m.line) + 1, static_cast<int>(m.column) + 1};
    }

  private:
    [[noreturn]] void fail() {
        std::string problem = parser_.problem ? parser_.problem : "cannot parse the text";
        if (parser_.error == YAML_READER_ERROR) {
            Mark at = position_of(parser_.problem_offset);
            throw YamlError(problem, source_, at.line, at.column);
        }
        if (parser_.error == YAML_MEMORY_ERROR) throw YamlError("out of memory", source_);
        if (parser_.context) {
            Mark context = mark(parser_.context_mark);
            problem += fmt::format(" ({} at line {}, column {})", parser_.context, context.line,
                                   context.column);
        }
        Mark at = mark(parser_.problem_mark);
        throw YamlError(problem, source_, at.line, at.column);
    }
    // Reader errors carry a byte offset only.
    Mark position_of(std::size_t offset) const {
        Mark at{1, 1};
        for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++at.line;
                at.column = 1;
            } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
                ++at.column;
            }
        }
        return at;
    }

    std::string_view text_;
    const std::string& source_;
    yaml_parser_t parser_;
    yaml_event_t event_;
    bool held_ = false;
};

std::string text_of(const yaml_char_t* chars) {
    return chars ? reinterpret_cast<const char*>(chars) : "";
}

// Events to a node graph; an alias is the very node of its anchor.
class Composer {
  public:
    Composer(EventStream& events, const std::string& source) : events_(events), source_(source) {}

    // The root of the one document, or null for a stream without a document.
    NodePtr document() {
        events_.pop();  // stream start
        if (events_.peek().type == YAML_STREAM_END_EVENT) return nullptr;
        events_.pop();  // document start
        NodePtr root = node(0);
        events_.pop();  // document end
        if (events_.peek().type != YAML_STREAM_END_EVENT)
            fail(EventStream::mark(events_.peek().start_mark),
                 "expected a single document, but found another document");
        return root;
    }

  private:
    [[noreturn]] void fail(Mark at, const std::string& message) {
        throw YamlError(message, source_, at.line, at.column);
    }

    NodePtr node(int depth) {
        const yaml_event_t& event = events_.peek();
        Mark at = EventStream::mark(event.start_mark);
        if (depth > kMaxNesting) fail(at, "the document is nested too deeply");
        if (event.type == YAML_ALIAS_EVENT) return alias(at);

        auto n = std::make_shared<Node>();
        n->mark = at;
        std::string anchor, tag;
        switch (event.type) {
            case YAML_SCALAR_EVENT:
                anchor = text_of(event.data.scalar.anchor);
                tag = text_of(event.data.scalar.tag);
                n->value.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                                event.data.scalar.length);
                n->tag = !tag.empty() && tag != "!" ? tag
                         : event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE
                             ? kStandard + yaml_scalars::implicit_type(n->value)
                             : kStandard + "str";
                break;
            case YAML_SEQUENCE_START_EVENT:
                n->kind = Node::Kind::Sequence;
                anchor = text_of(event.data.sequence_start.anchor);
                tag = text_of(event.data.sequence_start.tag);
                n->tag = tag.empty() || tag == "!" ? kStandard + "seq" : tag;
                break;
            default:  // mapping start: the parser emits nothing else here
                n->kind = Node::Kind::Mapping;
                anchor = text_of(event.data.mapping_start.anchor);
                tag = text_of(event.data.mapping_start.tag);
                n->tag = tag.empty() || tag == "!" ? kStandard + "map" : tag;
                break;
        }
        check_tag(*n);
        // A later anchor of the same name takes over, as YAML says.
        if (!anchor.empty()) anchors_[anchor] = n;
        events_.pop();
        if (n->kind == Node::Kind::Sequence) {
            while (events_.peek().type != YAML_SEQUENCE_END_EVENT)
                n->items.push_back(node(depth + 1));
            events_.pop();
        } else if (n->kind == Node::Kind::Mapping) {
            while (events_.peek().type != YAML_MAPPING_END_EVENT) {
                NodePtr key = node(depth + 1);
                n->pairs.emplace_back(key, node(depth + 1));
            }
            events_.pop();
        }
        for (const auto& item : n->items) n->height = std::max(n->height, item->height + 1);
        for (const auto& [key, val] : n->pairs)
            n->height = std::max({n->height, key->height + 1, val->height + 1});
        // Checked here, so that no node graph deeper than the limit is ever held (its release
        // is recursive too).
        if (n->height > kMaxBuildDepth) fail(at, "the document is nested too deeply");
        n->composed = true;
        return n;
    }

    NodePtr alias(Mark at) {
        std::string name = text_of(events_.peek().data.alias.anchor);
        events_.pop();
        auto found = anchors_.find(name);
        if (found == anchors_.end()) fail(at, "found undefined alias '" + name + "'");
        if (!found->second->composed) fail(at, "found a recursive alias '" + name + "'");
        return found->second;
    }

    // Only the standard types are read, each on its own kind of node.
    void check_tag(const Node& n) {
        // A tag outside the standard prefix gives "" here, which is in neither list and so is
        // refused.
        std::string name = standard_name(n.tag);
        bool scalar = is_one_of(name, kScalarTags), collection = is_one_of(name, kCollectionTags);
        if (!scalar && !collection)
            fail(n.mark, "cannot read a node tagged '" + n.tag +
                             "': only the standard YAML types are allowed");
        // Mappings take map or set, sequences take seq, omap or pairs, so "!!set [a]" fails.
        // Builder::build() relies on this, as it picks items or pairs by the tag alone.
        bool mapping_tag = name == "map" || name == "set";
        bool fits = n.kind == Node::Kind::Scalar    ? scalar
                    : n.kind == Node::Kind::Mapping ? mapping_tag
                                                    : collection && !mapping_tag;
        if (!fits)
            fail(n.mark, fmt::format("the tag '{}' does not fit {}", n.tag, kind_word(n.kind)));
    }

    EventStream& events_;
    const std::string& source_;
    std::unordered_map<std::string, NodePtr> anchors_;
};

// The node graph to plain data. A node met twice (through an alias) is built once and shared.
class Builder {
  public:
    explicit Builder(const std::string& source) : source_(source) {}

    // A value met again is shared, so aliases can stack nesting beyond what the text shows:
    // its height counts where it is placed.
    YamlValue value(const Node& n) {
        if (auto done = built_.find(&n); done != built_.end()) {
            const auto& [v, height] = done->second;
            if (depth_ + height > kMaxBuildDepth) fail(n, "the document is nested too deeply");
            below_ = std::max(below_, height);
            return v;
        }
        if (++depth_ > kMaxBuildDepth) fail(n, "the document is nested too deeply");
        const int outer = below_;
        below_ = 0;
        YamlValue v = build(n);
        const int height = below_ + 1;
        below_ = std::max(outer, height);
        --depth_;
        built_.emplace(&n, std::pair(v, height));
        return v;
    }

  private:
    [[noreturn]] void fail(const Node& n, const std::string& message) {
        throw YamlError(message, source_, n.mark.line, n.mark.column);
    }

    YamlValue build(const Node& n) {
        std::string name = standard_name(n.tag);
        if (name == "map") return entries(n);
        if (name == "set") return as_set(entries(n));
        if (name == "omap" || name == "pairs") return pairs(n);
        if (name == "seq") {
            YamlSequence items;
            for (const auto& item : n.items) items.push_back(value(*item));
            return items;
        }
        try {
            return yaml_scalars::scalar_value(name, n.value);
        } catch (const BadScalar& e) {
            fail(n, e.what());
        }
    }

    // Goes by the tag, so a quoted "<<" is an ordinary string key.
    static bool is_merge_key(const Node& key) {
        return key.kind == Node::Kind::Scalar && key.tag == kStandard + "merge";
    }

    // Merged entries come first, then the mapping's own; a later value of a key replaces an
    // earlier one, so the mapping's own entries win over merged ones.
    YamlMapping entries(const Node& n) {
        YamlMapping out;
        for (const auto& [key, val] : n.pairs)
            if (is_merge_key(*key)) merge_into(out, n, *val);
        for (const auto& [key, val] : n.pairs) {
            if (is_merge_key(*key)) continue;
            out.insert(key_value(*key), value(*val));
        }
        return out;
    }

    // Of several merged mappings the first wins, so they are laid in from the last.
    void merge_into(YamlMapping& out, const Node& into, const Node& source) {
        std::vector<const Node*> mappings;
        if (source.kind == Node::Kind::Mapping) {
            mappings.push_back(&source);
        } else if (source.kind == Node::Kind::Sequence) {
            for (const auto& item : source.items) {
                if (item->kind != Node::Kind::Mapping)
                    fail(*item, fmt::format("expected a mapping for merging, but found {}",
                                            kind_word(item->kind)));
                mappings.push_back(item.get());
            }
        } else {
            fail(source, "expected a mapping or list of mappings for merging, but found a scalar");
        }
        for (auto m = mappings.rbegin(); m != mappings.rend(); ++m) {
            YamlValue merged = value(**m);
            merged_ += merged.as_mapping().size();
            if (merged_ > kMaxMergedEntries)
                fail(into, fmt::format("the merge keys of the document copy more than {} entries",
                                       kMaxMergedEntries));
            for (const auto& [key, val] : merged.as_mapping()) out.insert(key, val);
        }
    }

    YamlValue key_value(const Node& key) {
        if (key.kind != Node::Kind::Scalar)
            fail(key,
                 fmt::format("a mapping key must be a scalar, but found {}", kind_word(key.kind)));
        return value(key);
    }

    // Values written in a set, as in "!!set {a: 1}", are dropped here, though entries() has
    // already built them and reported their errors.
    static YamlMapping as_set(const YamlMapping& entries) {
        YamlMapping out;
        for (const auto& entry : entries) out.insert(entry.first, YamlValue());
        return out;
    }

    // omap and pairs give the same result, a list of two-item lists, in which repeated keys are
    // kept: [a: 1, a: 2] becomes [[a, 1], [a, 2]]. A "<<" key here is not merged but read as the
    // text "<<".
    YamlSequence pairs(const Node& n) {
        YamlSequence out;
        for (const auto& item : n.items) {
            if (item->kind != Node::Kind::Mapping || item->pairs.size() != 1)
                fail(*item, "expected a mapping of one entry in an ordered map or pairs");
            const auto& [key, val] = item->pairs.front();
            out.push_back(YamlSequence{key_value(*key), value(*val)});
        }
        return out;
    }

    const std::string& source_;
    std::unordered_map<const Node*, std::pair<YamlValue, int>> built_;  // with its height
    int depth_ = 0;
    int below_ = 0;  // the greatest height among the values built under the current one
    std::size_t merged_ = 0;
};

std::string read_bytes(const std::filesystem::path& file, const std::string& source) {
    std::error_code ec;
    // Opening a folder as a stream succeeds on some systems, so it is tested first. With ec a
    // missing file gives false instead of a throw, and the open below reports it.
    if (std::filesystem::is_directory(file, ec))
        throw YamlError("cannot read the file: it is a folder", source);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw YamlError(std::string("cannot open the file: ") + std::strerror(errno), source);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw YamlError("cannot read the file", source);
    return bytes;
}

// Text in the system's code page; a file that starts with the UTF-8 byte-order mark is UTF-8
// whatever the code page (the ANSI code page would turn the mark into three letters of a key).
std::string from_file_encoding(const std::string& bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return bytes;
    return system_to_utf8(bytes);
}

}  // namespace

// The whole event stream is composed before a value is built, so syntax and tag errors come ahead
// of value errors. The parser, Composer and Builder borrow text and source, which live through the
// call.
YamlValue parse_yaml(std::string_view text, const std::string& source) {
    // libyaml skips a byte order mark but counts it as a column, which shifts the indentation.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    EventStream events(text, source);
    NodePtr root = Composer(events, source).document();
    if (!root) return {};
    return Builder(source).value(*root);
}

YamlValue read_yaml_file(const std::filesystem::path& file,
                         const std::optional<std::string>& label) {
    std::string source = path_utf8(file);
    std::string text;
    try {
        text = from_file_encoding(read_bytes(file, source));
    } catch (const YamlError&) {
        throw;
    } catch (const std::exception& e) {
        throw YamlError(std::string("cannot decode the file: ") + e.what(), source);
    }
    YamlValue doc = parse_yaml(text, source);
    if (!label || label->empty()) return doc;
    if (!doc.is_mapping())
        throw YamlError(fmt::format("the document is {}, not a mapping, so it has no entry '{}'",
                                    kind_name(doc.kind()), *label),
                        source);
    const YamlValue* entry = doc.as_mapping().find(*label);
    if (!entry) throw YamlError("the document has no entry '" + *label + "'", source);
    return *entry;
}

}  // namespace platform
