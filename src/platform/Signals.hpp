#pragma once
// The user's interrupt (Ctrl+C). A handler only records it; blocking waits look at the record and
// end with Interrupted, which the command loop catches.
#include <stdexcept>

namespace platform {

class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("") {}
};

// Opens the null device on each standard stream that the program was started without (a closed
// descriptor 0, 1 or 2, or no standard handle), so that no file or pipe the program opens later
// takes its place: a closed standard input then reads as the end of input. Call it first.
void open_missing_standard_streams();

// Installs the handler (SIGINT, or the console control handler). Safe to call more than once.
void install_interrupt_handler();
bool interrupt_pending();
void clear_interrupt();
// Takes a pending interrupt and throws Interrupted; does nothing when none is pending.
void throw_if_interrupted();
// Records an interrupt as the handler does (for tests and for waits that saw one themselves).
void raise_interrupt();

}  // namespace platform
