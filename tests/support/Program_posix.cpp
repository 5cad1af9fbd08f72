/*
 * Starts a child with three pipes and lets two threads collect its output while the test writes,
 * waits for text or sends signals. The threads append to out_ and err_ under m_ and wake
 * wait_for_output through cv_. wait() closes the input, collects the child, joins the threads and
 * only then copies the texts. The free functions build the command from the environment, install
 * copies of the program and convert expected text to the form the program under test produces.
 */
#include "support/Program.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/Exec_posix.hpp"

namespace testsupport {
namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    // Matches do not overlap: "aa" is found once in "aaa".
    for (size_t at = hay.find(needle); at != std::string::npos;
         at = hay.find(needle, at + needle.size()))
        ++n;
    return n;
}

}  // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                           const std::map<std::string, std::string>& env) {
    // The whole command is searched, since under a wrapper such as wine the .exe is not the first
    // word.
    for (const auto& a : argv) crlf_ = crlf_ || std::filesystem::path(a).extension() == ".exe";
    int in[2], out[2], err[2];
    if (::pipe(in) || ::pipe(out) || ::pipe(err)) throw std::runtime_error("pipe failed");
    // Prepared before the fork: another thread may hold the allocator's lock at that moment, and a
    // child that allocated memory could then hang.
    ExecImage image(argv, env);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The child must drop its own copy of in[1] too; while it is open, its standard input
        // would never reach the end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        image.exec_in(cwd);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_reader_ = std::thread([this, fd = out[0]] { reader(fd, out_); });
    err_reader_ = std::thread([this, fd = err[0]] { reader(fd, err_); });
}

ChildProgram::~ChildProgram() {
    // Collects the child and joins both readers, because destroying a joinable std::thread
    // terminates the test process. A child still running after five seconds is killed.
    if (!waited_) wait(std::chrono::seconds(5));
}

void ChildProgram::reader(int fd, std::string& into) {
    char buf[4096];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // The lock is taken only after read() returns, so a silent child does not block out() or
        // wait_for_output().
        std::lock_guard lock(m_);
        append(into, buf, static_cast<size_t>(n));
        cv_.notify_all();
    }
    ::close(fd);
}

// Looks back at the last stored character rather than in the buffer, so a CR LF split over two
// reads still becomes one line feed: "a\r" then "\nb" gives "a\nb". A CR without LF stays. The
// caller holds m_.
void ChildProgram::append(std::string& into, const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (crlf_ && bytes[i] == '\n' && !into.empty() && into.back() == '\r')
            into.back() = '\n';
        else
            into += bytes[i];
    }
}

void ChildProgram::write(const std::string& text) {
    write_all(in_, text);
}

void ChildProgram::close_stdin() {
    close_fd(in_);
}

void ChildProgram::send_signal(int sig) {
    ::kill(pid_, sig);
}

bool ChildProgram::wait_for_output(const std::string& needle, int count,
                                   std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_);
    // The count covers all output since the start, not just what arrives during the call; text
    // already there answers at once.
    return cv_.wait_for(lock, timeout,
                        [&] { return count_of(out_, needle) >= static_cast<size_t>(count); });
}

std::string ChildProgram::out() const {
    std::lock_guard lock(m_);
    return out_;
}

Finished ChildProgram::wait(std::chrono::milliseconds timeout) {
    // A program that reads its input to the end would otherwise not finish before the time-out.
    close_fd(in_);
    Finished f;
    int status = wait_child(pid_, timeout);
    waited_ = true;
    // A reader stops when every copy of the pipe's write end is closed, so after the joins the
    // output is complete. A grandchild that keeps the pipe open delays this.
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
    if (WIFEXITED(status)) f.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) f.signal = WTERMSIG(status);
    std::lock_guard lock(m_);
    f.out = out_;
    f.err = err_;
    return f;
}

bool windows_program() {
    // With no arguments given, the last word of the command is the program itself, after any
    // wrapper words.
    return std::filesystem::path(program_command({}).back()).extension() == ".exe";
}

std::string as_program_logs(std::string text) {
    if (windows_program()) std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string as_program_log_file_text(const std::string& utf8) {
    if (!windows_program()) return utf8;
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte == '\n') {
            out += "\r\n";
        } else if (byte < 0x80) {
            out += utf8[i];
        } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < utf8.size()) {
            // U+00A0..U+00FF: the same byte in code page 1252.
            auto code = ((byte & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
            // Two-byte UTF-8 carries the code in 5 + 6 bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9,
            // kept as one byte. C2 85 gives 0x85, a control character below 0xA0, and is refused.
            if (code < 0xA0) throw std::invalid_argument("not in code page 1252: " + utf8);
            out += static_cast<char>(code);
        } else {
            throw std::invalid_argument("not in code page 1252: " + utf8);
        }
    }
    return out;
}

std::filesystem::path wine_c_drive() {
    const char* prefix = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    std::filesystem::path dir =
        prefix && *prefix ? prefix : std::string(home ? home : "") + "/.wine";
    return dir / "drive_c";
}

std::vector<std::string> program_command(const std::vector<std::string>& args) {
    std::vector<std::string> cmd;
    if (const char* wrapper = std::getenv("VELSKY_PROGRAM_WRAPPER"); wrapper && *wrapper) {
        // Split at white space without regard to quotes, so a wrapper path containing a space
        // becomes two words.
        std::istringstream words(wrapper);
        for (std::string w; words >> w;) cmd.push_back(w);
    }
    const char* program = std::getenv("VELSKY_PROGRAM");
    cmd.push_back(program && *program ? program : VELSKYUTIL_EXE);
    cmd.insert(cmd.end(), args.begin(), args.end());
    return cmd;
}

std::vector<std::string> install_program(const std::filesystem::path& folder) {
    auto cmd = program_command({});
    std::filesystem::path original = cmd.back();
    std::filesystem::create_directories(folder);
    auto copy = folder / original.filename();
    std::filesystem::copy_file(original, copy, std::filesystem::copy_options::overwrite_existing);
    // Only the program's path changes; wrapper words before it stay, so the copy starts the same
    // way.
    cmd.back() = copy.string();
    return cmd;
}

std::vector<std::string> install_test_program(const std::filesystem::path& folder,
                                              const std::filesystem::path& data) {
    auto cmd = install_program(folder);
    std::filesystem::create_directories(folder / "conf");
    std::ofstream conf(folder / "conf" / "env_conf.yml", std::ios::binary);
    conf << test_env_conf(data / "download", data / "toolchain");
    return cmd;
}

std::string test_env_conf(const std::filesystem::path& download,
                          const std::filesystem::path& toolchain) {
    return "DOWNLOAD_PATH: '" + download.string() + "'\n" + "TOOLCHAIN_PATH: '" +
           toolchain.string() +
           "'\n"
           "ENV_PATH_LIST:\n"
           "  - PLATFORM: 'Windows'\n"
           "    GIT_EXEC_PATH: 'git'\n"
           "    GIT_TEMPLATE_DIR: 'templates'\n"
           "    PATH: '{root}\\tc\\{toolchain_ver}\\bin'\n"
           "    PYTHONHOME: 'py'\n"
           "    PYTHONPATH: 'pylib'\n"
           "    ZEPHYR_SDK_INSTALL_DIR: 'sdk'\n";
}

Finished run_program(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                     const std::string& input, const std::map<std::string, std::string>& env) {
    ChildProgram child(program_command(args), cwd, env);
    // The whole input is written before waiting. The reader threads already drain the output, so a
    // child that prints much before it reads does not block both sides.
    child.write(input);
    return child.wait();
}

}  // namespace testsupport
