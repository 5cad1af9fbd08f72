#pragma once
// The services' side of a test: a handle that holds a real logger, and the messages of the one log
// file that it writes under "logs" of the working directory.
#include <filesystem>
#include <string>
#include <vector>

#include "lib/VelHandle.hpp"

namespace testsupport {

// A handle with only its logger set, as the shell context sets it first.
class LoggerHandle : public VelHandle {
public:
    LoggerHandle();
};

// The message of every record of the one log file under `dir`/logs, in order; a record that
// spans lines comes back as one message with its line feeds.
std::vector<std::string> log_messages(const std::filesystem::path& dir);
// `text` as a log message shows it: each "/" as the platform's path separator.
std::string as_logged(std::string text);

}  // namespace testsupport
