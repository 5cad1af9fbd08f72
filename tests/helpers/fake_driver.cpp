// A stand-in for the driver install and removal programs, copied by the tests under their
// names. It takes no arguments (the programs are started without any) and reads what to do from
// "<its own path>.plan": the exit status, milliseconds to take, and the path of its log file,
// then optionally the word "background". It writes "<its own path>.ran" at its start, "stale"
// when the log file was still there then, "fresh" otherwise, and writes the log file just before
// it ends. With "background" (POSIX only) it leaves a child of its own taking the milliseconds
// and ends at once.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

int main(int /*argc*/, char** argv) {
    const std::string self = argv[0];
    std::ifstream plan(self + ".plan");
    int status = 0;
    long milliseconds = 0;
    std::string log, mode;
    plan >> status >> milliseconds;
    std::getline(plan >> std::ws, log);
    std::getline(plan, mode);
    if (!plan && log.empty()) return 99;

    std::ofstream(self + ".ran") << (std::filesystem::exists(log) ? "stale" : "fresh");
    if (mode == "background") {
#ifdef _WIN32
        return 98;
#else
        if (::fork() != 0) return status;
#endif
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    std::filesystem::create_directories(std::filesystem::path(log).parent_path());
    std::ofstream(log) << "new";
    return status;
}
