/*
 * Captures standard output through GoogleTest and hands the text over once, without terminal
 * escape sequences; the destructor ends a capture that was never taken, so that a later one can
 * start.
 */
#include "support/Capture.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace testsupport {

StdoutCapture::StdoutCapture() : active_(true) {
    testing::internal::CaptureStdout();
}

StdoutCapture::~StdoutCapture() {
    if (active_) testing::internal::GetCapturedStdout();
}

std::string StdoutCapture::take() {
    if (!active_) return {};
    active_ = false;
    return strip_ansi(testing::internal::GetCapturedStdout());
}

std::string strip_ansi(const std::string& s) {
    static const std::regex esc("\x1b\\[[0-9;]*[A-Za-z]");
    return std::regex_replace(s, esc, "");
}

}  // namespace testsupport
