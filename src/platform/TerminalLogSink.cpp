/*
 * Styles log records for the terminal and decides which of them reach the console. ConsoleLogSink
 * first reads a record's reach, which with_reach has stored as a pointer in the function-name
 * field, then hands the record to the form it holds or, for a forced record while none is held, to
 * one built on the spot. That form, a TerminalLogSink, formats the message, colours it through
 * highlight and writes either the bare message or a row of columns. spdlog's base_sink holds its
 * mutex around sink_it_, so the state used there needs no further lock, while the setters take the
 * same mutex themselves.
 */
#include "platform/TerminalLogSink.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

Style style_of(std::string_view spec) {
    Style s;
    Style::parse(spec, s);
    return s;
}

bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

}  // namespace

TerminalLogSink::TerminalLogSink(Terminal& terminal, LogSinkColumns columns)
    : terminal_(terminal), columns_(columns) {}

StyledText TerminalLogSink::highlight(const StyledText& text) {
    static const Style number = style_of("bold cyan");
    static const Style quoted = style_of("green");
    StyledText out;
    for (const auto& run : text) {
        if (run.style != Style{}) {
            append(out, run.text, run.style);
            continue;
        }
        const std::string& s = run.text;
        size_t i = 0, plain_from = 0;
        while (i < s.size()) {
            char c = s[i];
            bool starts_word = i == 0 || !word_char(s[i - 1]);
            // A quote opens a span only if the same character follows later in the run, so the
            // lone apostrophe of "can't" stays plain.
            if ((c == '\'' || c == '"') && s.find(c, i + 1) != std::string::npos) {
                size_t end = s.find(c, i + 1) + 1;
                append(out, std::string_view(s).substr(plain_from, i - plain_from), {});
                append(out, std::string_view(s).substr(i, end - i), quoted);
                i = plain_from = end;
            } else if (std::isdigit(static_cast<unsigned char>(c)) && starts_word) {
                size_t end = i;
                // A dot belongs to the number only with a digit behind it: "1.2.3" is one number,
                // while "5." leaves the dot out.
                while (end < s.size() && (std::isdigit(static_cast<unsigned char>(s[end])) ||
                                          (s[end] == '.' && end + 1 < s.size() &&
                                           std::isdigit(static_cast<unsigned char>(s[end + 1])))))
                    ++end;
                // Digits that run into a word, as in "3d", are no number. plain_from stays where
                // it was, so they are copied with the next plain stretch.
                if (end < s.size() && word_char(s[end])) {
                    i = end;
                    continue;
                }
                append(out, std::string_view(s).substr(plain_from, i - plain_from), {});
                append(out, std::string_view(s).substr(i, end - i), number);
                i = plain_from = end;
            } else {
                ++i;
            }
        }
        append(out, std::string_view(s).substr(plain_from), {});
    }
    return out;
}

void TerminalLogSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string message(formatted.data(), formatted.size());

    StyledText body = columns_.markup ? parse_markup(message) : plain_text(message);
    body = highlight(body);
    int width = terminal_.width();
    bool detail = columns_.show_time || columns_.show_level || columns_.show_path;
    if (!detail) {
        std::string out;
        // Wrapping happens on a terminal only; a pipe or file gets the message without line breaks
        // that depend on a width.
        if (terminal_.is_terminal())
            for (const auto& line : wrap(body, width)) out += terminal_.render(line) + "\n";
        else
            out = terminal_.render(body) + "\n";
        terminal_.write(out);
        return;
    }

    StyledText prefix;
    if (columns_.show_time) {
        auto t = spdlog::log_clock::to_time_t(msg.time);
        std::string stamp = fmt::format("[{:%m/%d/%y %H:%M:%S}]", fmt::localtime(t));
        // A stamp equal to the previous record's is replaced by as many spaces, so the columns
        // stay aligned and only a change of second shows.
        if (stamp == last_time_)
            append(prefix, std::string(stamp.size(), ' '), {});
        else
            append(prefix, stamp, style_of("dim cyan"));
        last_time_ = stamp;
        append(prefix, " ", {});
    }
    if (columns_.show_level) {
        auto level = spdlog::level::to_string_view(msg.level);
        std::string name(level.data(), level.size());
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        append(prefix, fmt::format("{:<8}", name), style_of("green"));
        append(prefix, " ", {});
    }
    std::string location;
    if (columns_.show_path && msg.source.filename) {
        std::string_view file = msg.source.filename;
        auto slash = file.find_last_of("/\\");
        if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
        location = fmt::format("{}:{}", file, msg.source.line);
    }
    int prefix_width = display_width(prefix);
    int location_width = location.empty() ? 0 : display_width(location) + 1;
    // At width 80, a 29-column prefix (time and level) and "main.cpp:42" with its blank (12) leave
    // 39 columns. The floor of 10 keeps the wrap width positive on a narrow terminal, where rows
    // may then be wider than the screen.
    int message_width = std::max(width - prefix_width - location_width, 10);
    auto lines = wrap(body, message_width);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Later rows are indented by the prefix width. Only the first is padded, to bring the
        // location to the right edge.
        StyledText row = i == 0 ? prefix : plain_text(std::string(prefix_width, ' '));
        if (i == 0 && !location.empty()) {
            auto padded = pad_right(lines[i], message_width);
            row.insert(row.end(), padded.begin(), padded.end());
            append(row, " ", {});
            append(row, location, style_of("dim"));
        } else {
            row.insert(row.end(), lines[i].begin(), lines[i].end());
        }
        out += terminal_.render(row) + "\n";
    }
    terminal_.write(out);
}

namespace {
// The reach is kept in the location's function name, which no sink of the program shows.
constexpr const char* kReachNames[] = {"", "forced", "file only"};
}  // namespace

spdlog::source_loc with_reach(const char* file, int line, LogReach reach) {
    return {file, line, kReachNames[static_cast<int>(reach)]};
}

LogReach reach_of(const spdlog::details::log_msg& msg) {
    const char* name = msg.source.funcname;
    // Addresses are compared, not characters, so the record must still carry the very pointer that
    // with_reach stored. Null or any other name counts as normal.
    for (int i = 1; i < 3; ++i)
        if (name == kReachNames[i]) return static_cast<LogReach>(i);
    return LogReach::normal;
}

ConsoleLogSink::ConsoleLogSink(Terminal& terminal) : terminal_(terminal) {}

std::shared_ptr<TerminalLogSink> ConsoleLogSink::make_form(Terminal& terminal, bool detail) {
    auto form = std::make_shared<TerminalLogSink>(
        terminal, LogSinkColumns{detail, detail, detail, detail});
    form->set_level(spdlog::level::debug);
    return form;
}

void ConsoleLogSink::show_through(std::shared_ptr<TerminalLogSink> form) {
    std::lock_guard lock(mutex_);
    form_ = std::move(form);
}

void ConsoleLogSink::set_detail(bool detail) {
    std::lock_guard lock(mutex_);
    // Affects only forms built later for forced records; a form already held keeps its columns.
    detail_ = detail;
}

void ConsoleLogSink::sink_it_(const spdlog::details::log_msg& msg) {
    auto reach = reach_of(msg);
    if (reach == LogReach::file_only) return;
    if (form_) {
        // log takes the form's own mutex, a different one from the mutex already held here, so the
        // nested call does not deadlock.
        form_->log(msg);
    } else if (reach == LogReach::forced) {
        auto fresh = make_form(terminal_, detail_);
        // Without the clone the new form would use spdlog's default pattern. The clone is needed
        // because each sink owns its formatter.
        fresh->set_formatter(formatter_->clone());
        fresh->log(msg);
    }
}

}  // namespace platform
