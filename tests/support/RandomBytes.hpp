#pragma once
// Bytes that do not compress, the same for the same seed: a cut through a compressed archive of
// them falls among its members, and a body of them arrives as sent.
#include <cstddef>
#include <string>

namespace testsupport {

std::string random_bytes(std::size_t n, unsigned seed = 1);

}  // namespace testsupport
