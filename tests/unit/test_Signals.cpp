/*
 * Follows the one pending interrupt that the whole process shares: raising records it, and either
 * throwing or clearing takes it away.
 */
#include "platform/Signals.hpp"

#include <gtest/gtest.h>

TEST(Signals, ARecordedInterruptIsTakenOnce) {
    platform::install_interrupt_handler();
    // The state outlives a test, so an interrupt left by an earlier one must go before the first
    // check.
    platform::clear_interrupt();
    EXPECT_NO_THROW(platform::throw_if_interrupted());
    platform::raise_interrupt();
    EXPECT_TRUE(platform::interrupt_pending());
    EXPECT_THROW(platform::throw_if_interrupted(), platform::Interrupted);
    EXPECT_FALSE(platform::interrupt_pending());
    EXPECT_NO_THROW(platform::throw_if_interrupted());
}

TEST(Signals, ClearingForgetsAPendingInterrupt) {
    platform::raise_interrupt();
    platform::clear_interrupt();
    EXPECT_FALSE(platform::interrupt_pending());
    EXPECT_NO_THROW(platform::throw_if_interrupted());
}
