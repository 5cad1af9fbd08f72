#pragma once
// The terminal's log sink: a record shown as its bare message (plain form) or as a row of time,
// level, message read as markup, and source location (detail form).
#include <spdlog/sinks/base_sink.h>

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

}  // namespace platform
