/*
 * Gives a test a handle with a logger and reads the resulting log file back as messages.
 * log_messages() splits the file into lines and joins continuation lines to their record, while
 * as_logged() prepares an expected text for comparison.
 */
#include "support/LogLines.hpp"

#include <regex>
#include <stdexcept>

#include "lib/VelLogger.hpp"
#include "platform/Encoding.hpp"
#include "support/TempDir.hpp"

namespace testsupport {

LoggerHandle::LoggerHandle() {
    vel_log = std::make_unique<VelLogger>();
}

std::vector<std::string> log_messages(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir / "logs"))
        files.push_back(e.path());
    if (files.size() != 1) throw std::runtime_error("expected one log file");
    // Matches only records whose source is VelLogger.cpp; a line naming another source counts as a
    // continuation.
    static const std::regex record(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - DEBUG - VelLogger\.cpp:\d+ - (.*)$)");
    std::vector<std::string> messages;
    const std::string text = read_file(files.front());
    size_t from = 0;
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        // A last line without a line feed runs to the end of the text.
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(from, nl - from);
        // Dropped so that CR LF files give the same messages as LF files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch m;
        if (std::regex_match(line, m, record))
            messages.push_back(m[1]);
        else if (!messages.empty())
            messages.back() += "\n" + line;
        from = nl + 1;
    }
    return messages;
}

std::string as_logged(std::string text) {
    for (char& c : text)
        if (c == '/') c = platform::path_separator();
    return text;
}

}  // namespace testsupport
