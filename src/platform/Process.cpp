#include "platform/Process.hpp"

#include "platform/ProcessTree.hpp"

#include <utf8proc.h>

#include <algorithm>

namespace platform {
namespace {

// Code points in upper case, as Windows compares names; bytes that are not UTF-8 stay as they are.
std::u32string upper_code_points(std::string_view text) {
    std::u32string out;
    auto* at = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(at, left, &cp);
        if (n <= 0) {
            cp = 0x110000 + *at;  // never equal to a real code point
            n = 1;
        } else {
            cp = utf8proc_toupper(cp);
        }
        out.push_back(static_cast<char32_t>(cp));
        at += n;
        left -= n;
    }
    return out;
}

bool same_name(std::string_view a, std::string_view b, bool ignore_case) {
    if (!ignore_case) return a == b;
    return upper_code_points(a) == upper_code_points(b);
}

}  // namespace

Environment::Environment(bool ignore_case) : ignore_case_(ignore_case) {}

const std::pair<std::string, std::string>* Environment::find(std::string_view name) const {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& e) { return same_name(e.first, name, ignore_case_); });
    return it == entries_.end() ? nullptr : &*it;
}

std::pair<std::string, std::string>* Environment::find(std::string_view name) {
    return const_cast<std::pair<std::string, std::string>*>(std::as_const(*this).find(name));
}

std::optional<std::string> Environment::get(std::string_view name) const {
    if (const auto* e = find(name)) return e->second;
    return std::nullopt;
}

void Environment::set(std::string_view name, std::string value) {
    if (auto* e = find(name)) {
        e->second = std::move(value);
    } else {
        entries_.emplace_back(std::string(name), std::move(value));
    }
}

std::string quote_windows_arg(std::string_view arg) {
    const bool quoted = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
    std::string out;
    if (quoted) out += '"';
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a double quote.
        out.append(c == '"' ? 2 * backslashes : backslashes, '\\');
        backslashes = 0;
        if (c == '"') out += '\\';
        out += c;
    }
    out.append(quoted ? 2 * backslashes : backslashes, '\\');
    if (quoted) out += '"';
    return out;
}

std::string windows_command_line(const std::vector<std::string>& args) {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += ' ';
        line += quote_windows_arg(args[i]);
    }
    return line;
}

std::string environment_block(const Environment& env) {
    std::string block;
    for (const auto& [name, value] : env.entries()) {
        block += name;
        block += '=';
        block += value;
        block += '\0';
    }
    if (block.empty()) block += '\0';
    block += '\0';
    return block;
}

std::vector<ProcessId> list_descendants(ProcessId root) {
    return process_tree::walk(process_tree::running({root}), {root}, std::nullopt);
}

ChildSpec ChildSpec::shell(std::string line, ChildStreams streams) {
    ChildSpec spec;
    spec.shell_line = std::move(line);
    spec.streams = streams;
    return spec;
}

}  // namespace platform
