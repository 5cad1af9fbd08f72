#pragma once
// Inside platform/Yaml: integers of any length written in base 2, 8, 16 or 60, turned into
// their decimal text. Divide and conquer over Karatsuba products keeps a number of megabytes
// within seconds instead of hours.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::yaml_bigint {

// `lead` * base^n + the value of the n `digits`: `lead` is a decimal text (empty for none),
// `digits` come most significant first, each below `base` (2 to 60). No sign; the answer has
// no leading zeros ("0" for zero).
std::string to_decimal(std::string_view lead, const std::vector<std::uint8_t>& digits,
                       unsigned base);

}  // namespace platform::yaml_bigint
