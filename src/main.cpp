#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "VelskyCLI.hpp"
#include "platform/Arguments.hpp"
#include "platform/Paths.hpp"
#include "platform/Signals.hpp"

// The shell context lives until the command loop ends; its services end with it, and the
// downloader stops and collects a worker that is still running.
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
        if (!parsed.args) return parsed.exit_status;

        VelskyCLI cli(VelskyCLI::to_options(*parsed.args));
        cli.cmdloop();
        return 0;
    } catch (const StartupFailed&) {
        return 1;  // its reason has been shown
    } catch (const platform::Interrupted&) {
        return 130;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velskyutil: error: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "velskyutil: error: unexpected failure\n");
        return 1;
    }
}
