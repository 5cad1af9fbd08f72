#pragma once
// A line-oriented command interpreter: one line is split into a command word and the rest, and
// dispatched to the handler registered for that word.
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace platform {

// What a handler answers: true asks the loop to stop; false and nothing let it go on.
using CommandResult = std::optional<bool>;

struct ParsedLine {
    std::optional<std::string> command;  // absent for an empty line or one that starts with "!"
    std::string argument;
    std::string line;  // stripped, with a leading "?" turned into "help "
};

class LineInterpreter {
public:
    using Handler = std::function<CommandResult(const std::string& args)>;
    virtual ~LineInterpreter() = default;

    static ParsedLine parseline(const std::string& line);
    // Executes one command line; answers the handler's result, or nothing when none ran.
    virtual CommandResult onecmd(const std::string& line);
    bool has_handler(const std::string& word) const { return handlers_.count(word) > 0; }

    std::string lastcmd;

protected:
    void add_handler(const std::string& word, Handler handler);
    // A line whose word has no handler ("default" in the classic interpreter).
    virtual CommandResult default_(const std::string& line) = 0;
    virtual CommandResult emptyline() { return std::nullopt; }

private:
    std::map<std::string, Handler> handlers_;
};

// Writes `prompt` and reads one line from standard input, without its line end. Answers nothing
// at the end of input; throws Interrupted when the user interrupts the wait.
std::optional<std::string> read_input_line(const std::string& prompt);

}  // namespace platform
