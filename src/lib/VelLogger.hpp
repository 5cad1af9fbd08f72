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

class VelLogger {
public:
    // The terminal writer that every console sink draws through.
    static platform::Terminal& console;

    VelLogger();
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

    std::filesystem::path get_log_filename(const std::string& timestamp) const;
    void switch_new_log_file();
    void create_logger();
    void create_console_handler();

    std::shared_ptr<spdlog::logger> _logger;
    std::shared_ptr<spdlog::sinks::sink> file_handler;
    std::shared_ptr<spdlog::sinks::sink> console_handler;
    bool enable_log = false;
    bool show_detail = false;
    std::filesystem::path log_folder = "logs";

private:
    void attach(const std::shared_ptr<spdlog::sinks::sink>& sink);
    void detach(const std::shared_ptr<spdlog::sinks::sink>& sink);
    bool console_attached_ = false;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks_;
};
