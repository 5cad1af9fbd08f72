#include "platform/LineInterpreter.hpp"

#include "platform/WhiteSpace.hpp"

namespace platform {
namespace {

std::string strip(std::string_view s) {
    return std::string(strip_white_space(s));
}

bool is_ident(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

ParsedLine LineInterpreter::parseline(const std::string& raw) {
    ParsedLine p;
    p.line = strip(raw);
    if (p.line.empty()) return p;
    if (p.line[0] == '?') p.line = "help " + p.line.substr(1);
    if (p.line[0] == '!') return p;
    size_t i = 0;
    while (i < p.line.size() && is_ident(p.line[i])) ++i;
    // "foo-bar x" gives the command "foo" and the argument "-bar x"; "/x" gives an empty command,
    // which onecmd sends to default_.
    p.command = p.line.substr(0, i);
    p.argument = strip(p.line.substr(i));
    return p;
}

CommandResult LineInterpreter::onecmd(const std::string& raw) {
    auto p = parseline(raw);
    if (p.line.empty()) return emptyline();
    if (!p.command) return default_(p.line);
    // Set before the lookup, so unknown words are recorded too; empty lines and "!" lines leave it
    // alone.
    lastcmd = p.line;
    auto it = p.command->empty() ? handlers_.end() : handlers_.find(*p.command);
    if (it == handlers_.end()) return default_(p.line);
    return it->second(p.argument);
}

void LineInterpreter::add_handler(const std::string& word, Handler handler) {
    handlers_[word] = std::move(handler);
}

}  // namespace platform
