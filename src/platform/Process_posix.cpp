#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/ProcFs_posix.hpp"
#include "platform/Process.hpp"
#include "platform/ProcessTree.hpp"
#include "platform/Shell.hpp"
#include "platform/Signals.hpp"
#include "platform/Signals_posix.hpp"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Takes the error number as an argument because posix_spawn returns its error instead of setting
// errno.
[[noreturn]] void fail(int err, const std::string& what = "") {
    std::string text = "[Errno " + std::to_string(err) + "] " + std::strerror(err);
    if (!what.empty()) text += ": '" + what + "'";
    throw ProcessError(text);
}

// Resetting to -1 makes a second call harmless and marks the descriptor as closed for the code
// that tests it.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Milliseconds left until `deadline` for poll(): -1 without one, rounded up so a wait never ends
// early.
int poll_timeout(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // With 0.4 ms left the result is 1, not 0, which would make the caller spin. The upper bound
    // keeps the value inside an int; after about 12 days wait() simply goes round again.
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

std::optional<Clock::time_point> deadline_after(std::optional<std::chrono::milliseconds> limit) {
    if (!limit) return std::nullopt;
    return Clock::now() + *limit;
}

bool expired(const std::optional<Clock::time_point>& deadline) {
    return deadline && Clock::now() >= *deadline;
}

// When the interrupt pipe is readable: a pending interrupt throws, a stale byte is drained.
void check_interrupt(const pollfd& fd) {
    if (!(fd.revents & POLLIN)) return;
    throw_if_interrupted();
    signals_posix::drain_interrupt_fd();
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

struct PipePair {
    int read = -1, write = -1;
    PipePair() {
        int fds[2];
        // Close-on-exec keeps the original ends out of children; the dup2 copies made for a
        // child's standard streams do not carry the flag.
        if (::pipe2(fds, O_CLOEXEC) != 0) fail(errno);
        read = fds[0];
        write = fds[1];
    }
    ~PipePair() {
        close_fd(read);
        close_fd(write);
    }
    PipePair(const PipePair&) = delete;
    PipePair& operator=(const PipePair&) = delete;
};

std::optional<process_tree::Entry> entry_of(const std::string& pid) {
    const std::string stat = procfs::read_file("/proc/" + pid + "/stat");
    // The name in parentheses may hold blanks and parentheses itself.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    char state;
    long long ppid, pgid;
    if (std::sscanf(stat.c_str() + close + 1, " %c %lld %lld", &state, &ppid, &pgid) != 3)
        return std::nullopt;
    return process_tree::Entry{std::stoll(pid), ppid, pgid, std::nullopt};
}

// How long the ending of a tree waits for its killed descendants to be gone.
constexpr std::chrono::seconds kDescendantsEndLimit{5};

// The descendants of a shell being ended. Each is stopped as soon as it is found, so that none can
// start a process unseen; the listing is repeated until it finds no one new. Each is held by a
// process descriptor, so that a reused pid is never hit and the end can be awaited.
class FrozenTree {
public:
    FrozenTree() = default;
    ~FrozenTree() {
        if (!killed_ && group_) ::kill(-*group_, SIGKILL);
        for (const auto& m : members_) {
            if (!killed_) send(m, SIGKILL, std::nothrow);
            if (m.fd >= 0) ::close(m.fd);
        }
    }
    FrozenTree(const FrozenTree&) = delete;
    FrozenTree& operator=(const FrozenTree&) = delete;

    // Stops `root` (our own child, not reaped yet, so the pid is still its own), the members of
    // `group` when given (the group of which `root` is the leader) and every descendant of any
    // of them. Members stay stopped only until this object ends.
    void freeze(pid_t root, std::optional<pid_t> group) {
        group_ = group;
        if (group_) ::kill(-*group_, SIGSTOP);
        ::kill(root, SIGSTOP);
        std::vector<ProcessId> taken;
        process_tree::take_tree(root, group_, taken, [this](ProcessId pid) { return stop(pid); });
    }

    // Kills the group and every member, parents before their children.
    void kill_all() {
        if (group_ && ::kill(-*group_, SIGKILL) != 0 && errno != ESRCH) fail(errno);
        for (const auto& m : members_) send(m, SIGKILL);
        killed_ = true;
    }

    // Waits, at most `limit` in all, until every member has ended.
    void await(std::chrono::milliseconds limit) const {
        // One deadline serves all members, so a slow one uses up time from those after it.
        const std::optional<Clock::time_point> deadline = Clock::now() + limit;
        for (const auto& m : members_) {
            pollfd p{m.fd, POLLIN, 0};
            // A process descriptor becomes readable when its process ends. Members without one are
            // skipped, and a signal restarts the poll with the time that is left.
            while (m.fd >= 0 && ::poll(&p, 1, poll_timeout(deadline)) < 0 && errno == EINTR) {
            }
        }
    }

private:
    struct Member {
        ProcessId pid;
        int fd;  // -1 where the system has no process descriptors
    };

    // Stops one newly found process; false when it was gone already.
    bool stop(ProcessId pid) {
        int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0 && errno == ESRCH) return false;
        members_.push_back({pid, fd});
        send(members_.back(), SIGSTOP);
        return true;
    }

    static bool deliver(const Member& m, int sig) {
        long r = m.fd >= 0 ? ::syscall(SYS_pidfd_send_signal, m.fd, sig, nullptr, 0)
                           : ::kill(static_cast<pid_t>(m.pid), sig);
        // A target that has already ended counts as delivered, since ending is what the caller
        // wants.
        return r == 0 || errno == ESRCH;
    }
    static void send(const Member& m, int sig) {
        if (!deliver(m, sig)) fail(errno);
    }
    static void send(const Member& m, int sig, std::nothrow_t) { deliver(m, sig); }

    std::vector<Member> members_;
    std::optional<pid_t> group_;
    bool killed_ = false;
};

// Pointers to the texts, ended by a null pointer, as the spawn wants them.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> variables_of(const Environment& env) {
    std::vector<std::string> vars;
    for (const auto& [name, value] : env.entries()) vars.push_back(name + "=" + value);
    return vars;
}

// The program and the argument list that a spec starts.
std::pair<std::string, std::vector<std::string>> command_of(const ChildSpec& spec) {
    if (spec.shell_line) {
        const std::string sh = system_interpreter();
        return {sh, {sh, "-c", *spec.shell_line}};
    }
    if (spec.args.empty()) throw ProcessError("nothing to run");
    return {spec.program, spec.args};
}

}  // namespace

struct Child::Impl {
    pid_t pid = -1;
    int pidfd = -1;
    bool own_group = false;        // the leader of a process group of its own
    int out_fd = -1, err_fd = -1;  // read ends still open
    bool reaped = false;
    int status = 0;
    std::string out, err;

    ~Impl() {
        close_fd(out_fd);
        close_fd(err_fd);
        close_fd(pidfd);
    }

    void start(const ChildSpec& spec) {
        auto [program, args] = command_of(spec);
        SpawnSetup setup;
        std::optional<PipePair> out_pipe, err_pipe;
        // A child that shares the console stays in its foreground group, so that it can read
        // the terminal; any other is a group of its own, which ends as one.
        own_group = spec.streams != ChildStreams::Inherited;
        if (own_group) {
            posix_spawnattr_setpgroup(&setup.attr, 0);
            short flags = 0;
            posix_spawnattr_getflags(&setup.attr, &flags);
            posix_spawnattr_setflags(&setup.attr, flags | POSIX_SPAWN_SETPGROUP);
            out_pipe.emplace();
            posix_spawn_file_actions_adddup2(&setup.actions, out_pipe->write, STDOUT_FILENO);
            if (spec.streams == ChildStreams::Joined) {
                posix_spawn_file_actions_adddup2(&setup.actions, out_pipe->write, STDERR_FILENO);
            } else {
                err_pipe.emplace();
                posix_spawn_file_actions_adddup2(&setup.actions, err_pipe->write, STDERR_FILENO);
            }
        }
        std::vector<char*> argv = pointers(args);
        std::vector<std::string> vars;
        std::vector<char*> envp;
        if (spec.env) {
            vars = variables_of(*spec.env);
            envp = pointers(vars);
        }
        char** child_env = spec.env ? envp.data() : environ;
        const bool searched = program.find('/') == std::string::npos;
        int rc = searched ? ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr,
                                           argv.data(), child_env)
                          : ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr,
                                          argv.data(), child_env);
        if (rc != 0) fail(rc, program);
        if (out_pipe) std::swap(out_fd, out_pipe->read);
        if (err_pipe) std::swap(err_fd, err_pipe->read);
        // -1 on kernels without it: the wait then polls. (glibc 2.36's wrapper lacks C linkage.)
        pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    }

    void reaped_as(int raw) {
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : raw;
        reaped = true;
        close_fd(pidfd);
    }

    bool try_reap() {
        int raw = 0;
        pid_t r = ::waitpid(pid, &raw, WNOHANG);
        if (r == 0 || (r < 0 && errno == EINTR)) return false;
        if (r < 0) fail(errno);
        reaped_as(raw);
        return true;
    }

    void reap_blocking() {
        int raw = 0;
        pid_t r;
        while ((r = ::waitpid(pid, &raw, 0)) < 0 && errno == EINTR) {
        }
        if (r < 0) fail(errno);
        reaped_as(raw);
    }

    // Does one read per call, after poll has reported the descriptor, so it does not block. End of
    // file or a real error closes the descriptor, which tells wait() that this pipe is finished.
    void drain(int& fd, std::string& into) {
        char buf[65536];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            close_fd(fd);
        }
    }

    // Works in two phases: it reads the pipes until both are closed, then waits for the shell
    // itself. A background child that inherited a pipe prolongs the first phase, so "sleep 60 &"
    // with captured output holds it for the full minute. Once reaped, later calls answer true at
    // once.
    bool wait(std::optional<std::chrono::milliseconds> limit) {
        const auto deadline = deadline_after(limit);
        while (!reaped) {
            throw_if_interrupted();
            const bool pipes_open = out_fd >= 0 || err_fd >= 0;
            // Tried before the deadline check, so a shell that has already ended counts as
            // finished even when the limit has just passed.
            if (!pipes_open && try_reap()) break;
            if (expired(deadline)) return false;
            // The end of the child only matters once its pipes are read to their end.
            pollfd fds[3] = {{signals_posix::interrupt_fd(), POLLIN, 0},
                             {pipes_open ? out_fd : pidfd, POLLIN, 0},
                             {pipes_open ? err_fd : -1, POLLIN, 0}};
            int timeout = poll_timeout(deadline);
            // Without a process descriptor nothing signals the shell's end, so try_reap() must run
            // again every 10 ms: a timeout of -1 or 250 becomes 10, and 4 stays 4.
            if (!pipes_open && pidfd < 0) timeout = timeout < 0 ? 10 : std::min(timeout, 10);
            if (::poll(fds, 3, timeout) < 0) {
                if (errno == EINTR) continue;
                fail(errno);
            }
            check_interrupt(fds[0]);
            // Tests for any event, since a closed pipe may report only POLLHUP, and the read is
            // what finds the end. poll ignores negative descriptors and leaves their revents at 0.
            if (pipes_open && fds[1].revents) drain(out_fd, out);
            if (pipes_open && fds[2].revents) drain(err_fd, err);
        }
        return true;
    }

    void end_tree() {
        if (reaped) return;
        FrozenTree descendants;
        descendants.freeze(pid, own_group ? std::optional<pid_t>(pid) : std::nullopt);
        descendants.kill_all();
        terminate_process(pid);
        reap_blocking();
        descendants.await(kDescendantsEndLimit);
    }
};

Child::Child(const ChildSpec& spec) : impl_(std::make_unique<Impl>()) {
    impl_->start(spec);
}

Child::~Child() {
    if (impl_->reaped || impl_->pid <= 0) return;
    try {
        impl_->end_tree();
    } catch (...) {
        ::kill(impl_->pid, SIGKILL);
        try {
            impl_->reap_blocking();
        } catch (...) {
        }
    }
}

bool Child::wait(std::optional<std::chrono::milliseconds> limit) {
    return impl_->wait(limit);
}
void Child::end_tree() {
    impl_->end_tree();
}
ProcessId Child::pid() const {
    return impl_->pid;
}
int Child::exit_status() const {
    return impl_->status;
}
const std::string& Child::output() const {
    return impl_->out;
}
const std::string& Child::error_output() const {
    return impl_->err;
}

// An interpreter that starts the child in the background, away from the console, and ends at
// once; the child then belongs to the system, as a window of its own would.
void start_on_its_own(const ChildSpec& spec) {
    auto [program, args] = command_of(spec);
    // The starter would only see the failure in the background.
    if (program.find('/') != std::string::npos && ::access(program.c_str(), X_OK) != 0)
        fail(errno, program);
    ChildSpec starter;
    starter.program = system_interpreter();
    starter.args = {starter.program, "-c", "\"$0\" \"$@\" </dev/null >/dev/null 2>&1 &", program};
    starter.args.insert(starter.args.end(), args.begin() + 1, args.end());
    starter.env = spec.env;
    Child child(starter);
    child.wait();
}

bool environment_ignores_case() {
    return false;
}

Environment Environment::current() {
    Environment env(false);
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry = *e;
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        env.set(entry.substr(0, eq), std::string(entry.substr(eq + 1)));
    }
    return env;
}

char path_list_separator() {
    return ':';
}

std::string system_interpreter() {
    return "/bin/sh";
}

namespace process_tree {

std::vector<Entry> running(const std::vector<ProcessId>&) {
    std::vector<Entry> all;
    for (const std::string& pid : procfs::process_ids())
        if (auto e = entry_of(pid)) all.push_back(*e);
    std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
    return all;
}

}  // namespace process_tree

void terminate_process(ProcessId pid) {
    // kill() reads 0 and negative numbers as process groups or as every reachable process, so they
    // are refused here.
    if (pid <= 0) throw ProcessError("not a process id: " + std::to_string(pid));
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0 && errno != ESRCH) fail(errno);
}

// A process's name is the one the system keeps for it, the file name it was started from cut to
// 15 bytes; its arguments are no part of it. The line names the image in full when one runs.
std::string process_list_command(const std::string& image_name) {
    using posix_shell::quote;
    return "if ps -A -o comm= | grep -qxF -- " + quote(image_name.substr(0, 15)) +
           "; then printf '%s\\n' " + quote(image_name) + "; fi";
}

void sleep_interruptible(std::chrono::milliseconds duration) {
    const auto deadline = Clock::now() + duration;
    while (true) {
        // Checked before the deadline, so a pending interrupt throws even for a duration of zero.
        throw_if_interrupted();
        if (expired(deadline)) return;
        pollfd fd{signals_posix::interrupt_fd(), POLLIN, 0};
        if (::poll(&fd, 1, poll_timeout(deadline)) < 0 && errno != EINTR) fail(errno);
        check_interrupt(fd);
    }
}

}  // namespace platform
