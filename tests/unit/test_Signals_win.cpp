// The event that Windows waits watch: set by an interrupt, reset when the interrupt is taken.
#include <gtest/gtest.h>

#include "platform/Signals.hpp"
#include "platform/Signals_win.hpp"

namespace {
bool event_set() {
    return WaitForSingleObject(platform::signals_win::interrupt_event(), 0) == WAIT_OBJECT_0;
}
}  // namespace

TEST(SignalsWin, TheEventFollowsThePendingInterrupt) {
    platform::install_interrupt_handler();
    platform::clear_interrupt();
    EXPECT_FALSE(event_set());
    platform::raise_interrupt();
    EXPECT_TRUE(event_set());
    EXPECT_TRUE(event_set()) << "looking at the event leaves it set";
    EXPECT_THROW(platform::throw_if_interrupted(), platform::Interrupted);
    EXPECT_FALSE(event_set());
    platform::raise_interrupt();
    platform::clear_interrupt();
    EXPECT_FALSE(event_set());
}
