/*
 * Takes the low byte of successive std::mt19937 outputs, a sequence the C++ standard fixes per
 * seed.
 */
#include "support/RandomBytes.hpp"

#include <random>

namespace testsupport {

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen() & 0xff);
    return out;
}

}  // namespace testsupport
