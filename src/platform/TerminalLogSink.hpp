#pragma once
// The terminal's log sink: a record shown as its bare message (plain form) or as a row of time,
// level, message read as markup, and source location (detail form).
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/Terminal.hpp"

namespace platform {

struct LogSinkColumns {
    bool show_time = false;
    bool show_level = false;
    bool show_path = false;
    bool markup = false;
};

class TerminalLogSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    TerminalLogSink(Terminal& terminal, LogSinkColumns columns);

    // Numbers and quoted texts stand out; the rest keeps its style.
    static StyledText highlight(const StyledText& text);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    Terminal& terminal_;
    LogSinkColumns columns_;
    std::string last_time_;
};

// Where a record may appear besides the log file: on the console while console logging is on
// (normal), on the console in any case (forced), or nowhere else (file only). The reach travels
// with the record itself, so no sink is switched for one record.
enum class LogReach { normal, forced, file_only };
spdlog::source_loc with_reach(const char* file, int line, LogReach reach);
LogReach reach_of(const spdlog::details::log_msg& msg);

// The console's side of a logger, attached once: shows each record by its reach and the console
// switch. While console logging is on, records go through the form last built; a forced record
// while it is off goes through a fresh form of the present detail setting.
class ConsoleLogSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit ConsoleLogSink(Terminal& terminal);

    // A form of the console display: plain, or with the detail columns.
    static std::shared_ptr<TerminalLogSink> make_form(Terminal& terminal, bool detail);
    // Console logging on through `form`, or off (null).
    void show_through(std::shared_ptr<TerminalLogSink> form);
    void set_detail(bool detail);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    Terminal& terminal_;
    std::shared_ptr<TerminalLogSink> form_;  // null while console logging is off
    bool detail_ = false;
};

}  // namespace platform
