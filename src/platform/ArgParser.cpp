// Placeholder until the parser lands: accepts only flags and --name=value / --name value.
#include "platform/ArgParser.hpp"

#include <iostream>

namespace platform {

bool ParsedArgs::flag(const std::string& dest) const {
    auto it = flags.find(dest);
    return it != flags.end() && it->second;
}

std::optional<std::string> ParsedArgs::value(const std::string& dest) const {
    auto it = values.find(dest);
    return it == values.end() ? std::nullopt : it->second;
}

ArgParser::ArgParser(std::string prog, std::string description)
    : prog_(std::move(prog)), description_(std::move(description)) {}

ArgParser& ArgParser::add_option(OptionSpec spec) {
    options_.push_back(std::move(spec));
    return *this;
}

ArgParser& ArgParser::add_flag(std::string s, std::string l, std::string help, bool hidden) {
    OptionSpec spec;
    spec.short_name = std::move(s);
    spec.long_name = std::move(l);
    spec.help = std::move(help);
    spec.hidden = hidden;
    return add_option(std::move(spec));
}

ParseResult ArgParser::parse(const std::vector<std::string>& words) const {
    return parse(words, std::cout, std::cerr);
}

ParseResult ArgParser::parse(const std::vector<std::string>& words, std::ostream& out,
                             std::ostream& err) const {
    ParsedArgs args;
    for (const auto& o : options_) {
        auto dest = o.long_name.substr(2);
        if (o.takes_value)
            args.values[dest] = o.default_value;
        else
            args.flags[dest] = false;
    }
    for (size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        if (w == "-h" || w == "--help") {
            out << format_help();
            return {std::nullopt, 0};
        }
        bool found = false;
        for (const auto& o : options_) {
            if (w != o.short_name && w != o.long_name) continue;
            found = true;
            auto dest = o.long_name.substr(2);
            if (!o.takes_value) {
                args.flags[dest] = true;
            } else if (i + 1 < words.size()) {
                args.values[dest] = words[++i];
            } else {
                err << format_usage() << prog_ << ": error: argument " << w
                    << ": expected one argument\n";
                return {std::nullopt, 2};
            }
        }
        if (!found) {
            err << format_usage() << prog_ << ": error: unrecognized arguments: " << w << "\n";
            return {std::nullopt, 2};
        }
    }
    return {std::move(args), 0};
}

std::string ArgParser::format_usage() const { return "usage: " + prog_ + " [-h]\n"; }

std::string ArgParser::format_help() const { return format_usage() + "\n" + description_ + "\n"; }

}  // namespace platform
