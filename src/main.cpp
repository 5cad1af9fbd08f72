#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "VelskyCLI.hpp"
#include "platform/Arguments.hpp"
#include "platform/Paths.hpp"
#include "platform/Signals.hpp"

namespace {

// Ends at once: a download worker may still be running, and no object is torn down under it.
[[noreturn]] void finish(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    platform::open_missing_standard_streams();
    try {
        platform::install_interrupt_handler();
        std::vector<std::string> words = platform::program_arguments(argc, argv);
        std::string prog = words.empty()
                               ? "velskyutil"
                               : platform::path_utf8(platform::utf8_path(words[0]).filename());
        if (!words.empty()) words.erase(words.begin());
        auto parsed = VelskyCLI::program_parser(prog).parse(words);
        if (!parsed.args) finish(parsed.exit_status);

        // Lives until the program ends, like every service it owns.
        auto* cli = new VelskyCLI(VelskyCLI::to_options(*parsed.args));
        cli->cmdloop();
        finish(0);
    } catch (const platform::Interrupted&) {
        finish(130);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velskyutil: error: %s\n", e.what());
        finish(1);
    } catch (...) {
        std::fprintf(stderr, "velskyutil: error: unexpected failure\n");
        finish(1);
    }
}
