#include "lib/VelLogger.hpp"

#include <fmt/chrono.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <algorithm>
#include <ctime>

#include "platform/Encoding.hpp"
#include "platform/Paths.hpp"
#include "platform/TerminalLogSink.hpp"

namespace {

constexpr const char* kLoggerName = "dynamic_logger";
constexpr const char* kFileLine = "%Y-%m-%d %H:%M:%S,%e - %* - %s:%# - %v";

// "%*": the level's name in capitals ("DEBUG").
class LevelName : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        auto name = spdlog::level::to_string_view(msg.level);
        for (char c : name)
            dest.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    // spdlog clones custom flags along with the formatter that holds them, so this must return an
    // equal object.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelName>();
    }
};

// The named logger is process-wide; all its sinks sit under one distributing sink, so that sinks
// can be attached and detached while a worker thread logs.
std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks_of(spdlog::logger& logger) {
    // The cast is unchecked: it relies on the logger having been created by create_logger, with
    // the distributing sink first.
    return std::static_pointer_cast<spdlog::sinks::dist_sink_mt>(logger.sinks().front());
}

std::string replace_line_breaks(const std::string& text, const std::string& eol) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += eol;
        else
            out += c;
    }
    return out;
}

}  // namespace

PathFormatter::PathFormatter(std::string pattern, std::string eol, char separator,
                             bool to_system_encoding)
    : pattern_(std::move(pattern)),
      eol_(std::move(eol)),
      separator_(separator ? separator : platform::path_separator()),
      to_system_encoding_(to_system_encoding) {
    auto custom =
        std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, eol_);
    // The flag must be registered before set_pattern, which compiles the pattern with the flags
    // known by then.
    custom->add_flag<LevelName>('*');
    custom->set_pattern(pattern_);
    inner_ = std::move(custom);
}

void PathFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    std::string text(msg.payload.data(), msg.payload.size());
    // Replaces every slash in the message, not only those in paths: with a backslash as separator,
    // "a/b" becomes "a\b".
    std::replace(text.begin(), text.end(), '/', separator_);
    // A line break inside a message ends its line as the record does (CR LF on Windows).
    if (eol_ == "\r\n") text = replace_line_breaks(text, eol_);
    spdlog::details::log_msg rewritten = msg;
    // The payload is only a view, so text has to live until the inner formatter has run.
    rewritten.payload = text;
    if (!to_system_encoding_) {
        inner_->format(rewritten, dest);
        return;
    }
    // The line is built as UTF-8 first and converted as a whole, so the pattern's own text is
    // encoded as well.
    spdlog::memory_buf_t line;
    inner_->format(rewritten, line);
    auto encoded = platform::utf8_to_system(std::string_view(line.data(), line.size()));
    dest.append(encoded.data(), encoded.data() + encoded.size());
}

std::unique_ptr<spdlog::formatter> PathFormatter::clone() const {
    return std::make_unique<PathFormatter>(pattern_, eol_, separator_, to_system_encoding_);
}

namespace {

// The one statement that writes log messages, for the loop's thread and for workers alike.
void log_message(spdlog::logger& logger, const std::string& msg, platform::LogReach reach) {
    logger.log(platform::with_reach(__FILE__, __LINE__, reach), spdlog::level::debug,
               spdlog::string_view_t(msg));
}

}  // namespace

void LogHandle::print_log(const std::string& msg) const {
    log_message(*logger_, msg, platform::LogReach::normal);
}

VelLogger::VelLogger(platform::Terminal& console) : console(console) {
    create_logger();
}

VelLogger::~VelLogger() {
    detach(file_handler);
    detach(console_sink_);
}

LogHandle VelLogger::handle() const {
    return LogHandle(_logger);
}

void VelLogger::create_logger() {
    _logger = spdlog::get(kLoggerName);
    if (!_logger) {
        _logger = std::make_shared<spdlog::logger>(kLoggerName,
                                                   std::make_shared<spdlog::sinks::dist_sink_mt>());
        spdlog::register_logger(_logger);
    }
    _logger->set_level(spdlog::level::debug);
    _logger->flush_on(spdlog::level::trace);
    sinks_ = sinks_of(*_logger);
    create_console_handler();
    console_sink_ = std::make_shared<platform::ConsoleLogSink>(console);
    console_sink_->set_formatter(std::make_unique<PathFormatter>("%v", ""));
    console_sink_->set_level(spdlog::level::debug);
    switch_new_log_file();
    // Only once the file is open: a logger that failed to start leaves nothing attached.
    attach(console_sink_);
}

void VelLogger::create_console_handler() {
    auto form = platform::ConsoleLogSink::make_form(console, show_detail);
    form->set_formatter(std::make_unique<PathFormatter>("%v", ""));
    console_handler = std::move(form);
}

std::filesystem::path VelLogger::get_log_filename(const std::string& timestamp) const {
    return log_folder / platform::utf8_path("tool_log_" + timestamp + ".log");
}

void VelLogger::switch_new_log_file() {
    if (!std::filesystem::exists(log_folder)) std::filesystem::create_directory(log_folder);
    if (file_handler) {
        detach(file_handler);
        file_handler.reset();
    }
    auto timestamp = fmt::format("{:%Y-%m-%d_%H-%M-%S}", fmt::localtime(std::time(nullptr)));
    // spdlog opens a narrow name, in the ANSI code page on Windows: the name stays relative and
    // ASCII, so a working folder of any name is found by the system itself.
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
        platform::path_utf8(get_log_filename(timestamp)), false);
    sink->set_formatter(std::make_unique<PathFormatter>(kFileLine, spdlog::details::os::default_eol,
                                                        0, /*to_system_encoding=*/true));
    sink->set_level(spdlog::level::debug);
    file_handler = std::move(sink);
    attach(file_handler);
}

void VelLogger::attach(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    if (sink) sinks_->add_sink(sink);
}

void VelLogger::detach(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    if (sink) sinks_->remove_sink(sink);
}

void VelLogger::set_show_detail(bool flag) {
    show_detail = flag;
    console_sink_->set_detail(flag);
}

// Every switching on builds the display's form afresh, so a change of detail shows from here.
void VelLogger::set_show_log(bool flag) {
    enable_log = flag;
    if (flag) create_console_handler();
    console_sink_->show_through(flag ? console_handler : nullptr);
}

void VelLogger::print_log(const std::string& msg, bool force) {
    log_message(*_logger, msg, force ? platform::LogReach::forced : platform::LogReach::normal);
}

// The heading is shown as the box; its record goes to the file only. With console logging on,
// the display's form is built afresh afterwards, as every switching on does.
void VelLogger::print_box(const std::string& msg, const std::string& color) {
    console.print_box("[bold " + color + "]" + msg + "[/]");
    _logger->log(platform::with_reach(__FILE__, __LINE__, platform::LogReach::file_only),
                 spdlog::level::debug, spdlog::string_view_t(msg));
    if (enable_log) set_show_log(true);
}

void VelLogger::print_warning(const std::string& msg) {
    console.print("\n[bold yellow]\u26A0\uFE0F  Warning: " + msg + "\n[/]");
}

void VelLogger::print_notes(const std::string& msg) {
    console.print("\n[bold green]\U0001F514 Note: " + msg + "\n[/]");
}

void VelLogger::print_info(const std::string& msg) {
    if (!enable_log) return;
    console.print("\n[bold blue]\u2755\u2755 " + msg + " \u2755\u2755\n[/]");
}
