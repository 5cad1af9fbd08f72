#pragma once
// POSIX side only: a self-pipe that becomes readable when an interrupt arrives, so that poll()
// waits wake up whichever thread the signal was delivered to.
namespace platform::signals_posix {
int interrupt_fd();
void drain_interrupt_fd();
}  // namespace platform::signals_posix
