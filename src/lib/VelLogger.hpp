#pragma once
// The one channel through which the system shows and records what it does: log messages, boxed
// headings, notes, information lines and warnings, a log file per run and a switchable console
// log display.
#include <spdlog/formatter.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Terminal.hpp"
#include "platform/TerminalLogSink.hpp"

// Rewrites every "/" of a record's message into the path separator before the line is laid out.
class PathFormatter : public spdlog::formatter {
public:
    explicit PathFormatter(std::string pattern, std::string eol = spdlog::details::os::default_eol,
                           char separator = 0, bool to_system_encoding = false);
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

private:
    std::string pattern_;
    std::string eol_;
    char separator_;
    bool to_system_encoding_;
    std::unique_ptr<spdlog::pattern_formatter> inner_;
};

// What a thread other than the command loop's keeps of the logger: plain log messages into the
// same sinks. It stays valid however long it is kept; once the logger has ended, its messages
// reach no sink.
class LogHandle {
public:
    void print_log(const std::string& msg) const;

private:
    friend class VelLogger;
    explicit LogHandle(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}
    std::shared_ptr<spdlog::logger> logger_;
};

class VelLogger {
public:
    // `console` is the terminal that the console display, boxes and terminal lines draw on.
    explicit VelLogger(platform::Terminal& console = platform::stdout_terminal());
    ~VelLogger();
    VelLogger(const VelLogger&) = delete;
    VelLogger& operator=(const VelLogger&) = delete;

    void set_show_detail(bool flag);
    void set_show_log(bool flag);
    void print_log(const std::string& msg, bool force = false);
    void print_box(const std::string& msg, const std::string& color = "");
    void print_warning(const std::string& msg);
    void print_notes(const std::string& msg);
    void print_info(const std::string& msg);
    // For a download worker: it logs plain messages only.
    LogHandle handle() const;

    std::filesystem::path get_log_filename(const std::string& timestamp) const;
    void switch_new_log_file();
    void create_logger();
    void create_console_handler();

    platform::Terminal& console;
    std::shared_ptr<spdlog::logger> _logger;
    std::shared_ptr<spdlog::sinks::sink> file_handler;
    // The form of the console display that console logging shows records through.
    std::shared_ptr<platform::TerminalLogSink> console_handler;
    // Switched on the command loop's thread only; the console sink has its own copy.
    bool enable_log = false;
    bool show_detail = false;
    std::filesystem::path log_folder = "logs";

private:
    void attach(const std::shared_ptr<spdlog::sinks::sink>& sink);
    void detach(const std::shared_ptr<spdlog::sinks::sink>& sink);
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks_;
    std::shared_ptr<platform::ConsoleLogSink> console_sink_;  // attached for the logger's life
};
