#pragma once
// The user's interrupt (Ctrl+C). A handler only records it; blocking waits look at the record and
// end with Interrupted, which the command loop catches.
#include <stdexcept>

namespace platform {

class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("") {}
};

// Installs the handler (SIGINT, or the console control handler). Safe to call more than once.
void install_interrupt_handler();
bool interrupt_pending();
void clear_interrupt();
// Takes a pending interrupt and throws Interrupted; does nothing when none is pending.
void throw_if_interrupted();
// Records an interrupt as the handler does (for tests and for waits that saw one themselves).
void raise_interrupt();

}  // namespace platform
