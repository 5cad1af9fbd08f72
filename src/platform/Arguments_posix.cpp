/*
 * Copies the words of argv, byte for byte, into owned strings.
 */
#include "platform/Arguments.hpp"

namespace platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
    return {argv, argv + argc};
}

}  // namespace platform
