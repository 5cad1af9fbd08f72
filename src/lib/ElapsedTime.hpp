#pragma once
// Durations written the way the log shows them: "0:01:05.250000", "0:01:05", "1 day, 2:00:00".
#include <chrono>
#include <string>

std::string elapsed_text(std::chrono::microseconds elapsed);
