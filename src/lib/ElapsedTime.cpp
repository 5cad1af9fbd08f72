/*
 * Splits a duration into whole days and a clock part, leaving out zero days and zero microseconds.
 */
#include "lib/ElapsedTime.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>

std::string elapsed_text(std::chrono::microseconds elapsed) {
    constexpr std::int64_t kDay = std::int64_t{86'400} * 1'000'000;
    std::int64_t us = elapsed.count();
    // Days are floored, so the clock part is never negative ("-1 day, 23:59:59").
    std::int64_t days = us / kDay - (us % kDay < 0 ? 1 : 0);
    // For -1 microsecond, days is -1 and rest is 86,399,999,999, which gives "-1 day,
    // 23:59:59.999999".
    std::int64_t rest = us - days * kDay;
    std::int64_t seconds = rest / 1'000'000, micros = rest % 1'000'000;
    std::string out;
    if (days != 0) out = fmt::format("{} day{}, ", days, std::llabs(days) == 1 ? "" : "s");
    out += fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
    if (micros != 0) out += fmt::format(".{:06}", micros);
    return out;
}
