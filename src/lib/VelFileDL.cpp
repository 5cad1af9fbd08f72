#include "lib/VelFileDL.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "lib/ElapsedTime.hpp"
#include "lib/VelHandle.hpp"
#include "lib/VelLogger.hpp"
#include "platform/Paths.hpp"
#include "platform/Progress.hpp"
#include "platform/Signals.hpp"

// ---- ThreadWithResult ----

ThreadWithResult::ThreadWithResult(Target target, std::string name)
    : target_(std::move(target)) {
    static std::atomic<int> counter{0};
    name_ = name.empty() ? "Thread-" + std::to_string(++counter) : std::move(name);
}

ThreadWithResult::~ThreadWithResult() {
    if (daemon_) stop();
    if (thread_.joinable()) thread_.join();
}

void ThreadWithResult::set_daemon(bool daemon) {
    if (started_) throw std::logic_error("cannot set daemon status of active thread");
    daemon_ = daemon;
}

void ThreadWithResult::start() {
    if (started_) throw std::logic_error("threads can only be started once");
    started_ = true;
    {
        std::lock_guard lock(m_);
        running_ = true;
    }
    thread_ = std::jthread([this] { bootstrap(); });
}

void ThreadWithResult::run() {
    if (!target_) return;
    Result r = target_(_stop_event.get_token());
    std::lock_guard lock(m_);
    _return = std::move(r);
}

// A failure of the target ends the thread with a report, never the program.
void ThreadWithResult::bootstrap() {
    try {
        run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Exception in thread %s: %s\n", name_.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "Exception in thread %s: unknown failure\n", name_.c_str());
    }
    std::lock_guard lock(m_);
    running_ = false;
    ended_.notify_all();
}

ThreadWithResult::Result ThreadWithResult::join(
    std::optional<std::chrono::duration<double>> timeout) {
    if (!started_) throw std::logic_error("cannot join thread before it is started");
    std::unique_lock lock(m_);
    auto done = [this] { return !running_; };
    if (timeout)
        ended_.wait_for(lock, *timeout, done);
    else
        ended_.wait(lock, done);
    return _return;
}

bool ThreadWithResult::is_alive() const {
    std::lock_guard lock(m_);
    return running_;
}

void ThreadWithResult::stop() {
    _stop_event.request_stop();
}

bool ThreadWithResult::stopped() const {
    return _stop_event.stop_requested();
}

const std::string& ThreadWithResult::name() const {
    return name_;
}

// ---- VelFileDL ----

namespace {

using namespace std::chrono_literals;
constexpr auto kInterruptCheck = 100ms;

std::string default_file_name(const std::string& url) {
    auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// A missing header counts as 0. The digit check comes first because std::stoull alone would read
// "12abc" as 12 and accept a minus sign; a number too large for it throws std::out_of_range.
std::uint64_t content_length(const platform::HttpResponse& response) {
    auto value = response.headers.get("Content-Length");
    if (!value) return 0;
    auto text = *value;
    auto digits =
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (text.empty() || !digits)
        throw std::runtime_error(fmt::format("invalid Content-Length: '{}'", text));
    return std::stoull(text);
}

std::string failure_label(platform::HttpFailure kind) {
    switch (kind) {
        case platform::HttpFailure::connecting:
            return "Error Connecting:";
        case platform::HttpFailure::timeout:
            return "Timeout Error:";
        case platform::HttpFailure::other:
            break;
    }
    return "OOps: Something Else";
}

// A worker's display task. The worker starts it; whoever ends first makes it final, the worker
// at its end or the caller when it abandons the worker. Once final it never starts again, so
// nothing of an abandoned worker reaches the screen.
class DisplayTask {
public:
    explicit DisplayTask(platform::Terminal& out) : progress_(out) {}

    bool start(std::uint64_t total) {
        std::lock_guard lock(m_);
        if (final_) return false;
        progress_.start();
        progress_.add_task("Downloading", total, "B");
        return true;
    }
    void advance(std::uint64_t n) { progress_.advance(n); }
    void make_final() {
        std::lock_guard lock(m_);
        final_ = true;
        progress_.stop();
    }

private:
    std::mutex m_;
    bool final_ = false;
    platform::Progress progress_;
};

// One attempt's body: the file and the display, opened when the head says 200. Chunks are
// gathered into blocks before they reach the file: a stream writes a 1 KiB piece straight
// through with a system call of its own.
struct Sink {
    static constexpr std::size_t kBlock = 64 * 1024;

    std::stop_token stop;
    DisplayTask& display;
    std::ofstream file;
    std::string path;
    std::string pending;

    // False when the attempt was stopped before its display could start.
    bool open(std::uint64_t total) {
        if (stop.stop_requested() || !display.start(total)) return false;
        file.open(platform::utf8_path(path), std::ios::binary | std::ios::trunc);
        if (!file) throw std::runtime_error(fmt::format("cannot open '{}' for writing", path));
        pending.reserve(kBlock);
        return true;
    }

    // Once stopped, no chunk is taken in; what was gathered before is written out at close.
    bool write(std::string_view chunk) {
        if (stop.stop_requested()) return false;
        pending.append(chunk);
        if (pending.size() >= kBlock) flush();
        display.advance(chunk.size());
        return true;
    }

    void flush() {
        file.write(pending.data(), static_cast<std::streamsize>(pending.size()));
        pending.clear();
        if (!file) throw std::runtime_error(fmt::format("cannot write to '{}'", path));
    }

    // The file first, then the display.
    void close() {
        if (file.is_open()) {
            flush();
            file.close();
            if (file.fail()) throw std::runtime_error(fmt::format("cannot write to '{}'", path));
        }
        display.make_final();
    }
};

// Everything one attempt uses, owned by it: its arguments, its client limits, its logger handle
// and its display task; the worker thread keeps a share of it and nothing of the downloader.
struct Attempt {
    std::string url;
    int retry_cnt;
    std::optional<std::string> filepath;
    platform::HttpLimits http;
    LogHandle log;
    std::shared_ptr<DisplayTask> display;

    std::optional<std::string> run(std::stop_token stop) const;
};

std::optional<std::string> Attempt::run(std::stop_token stop) const {
    struct FinalAtEnd {
        DisplayTask& display;
        ~FinalAtEnd() { display.make_final(); }
    } final_at_end{*display};  // also when a failure passes through
    std::optional<std::string> result;
    Sink sink{stop, *display};
    sink.path = filepath && !filepath->empty() ? *filepath : default_file_name(url);
    platform::HttpReceiver receiver;
    receiver.on_head = [&](const platform::HttpResponse& response) {
        if (response.status != 200) {
            log.print_log(fmt::format("Failed to download file: {}, Retry times: [{}]",
                                      response.status, retry_cnt));
            return false;
        }
        return sink.open(content_length(response));
    };
    receiver.on_chunk = [&](std::string_view chunk) { return sink.write(chunk); };
    // A stopped worker also gives up a read that hangs, instead of waiting out the client.
    receiver.cancelled = [&] { return stop.stop_requested(); };
    try {
        auto outcome = platform::HttpClient(http).get(url, HTTP_HEADER, receiver);
        sink.close();
        if (outcome == platform::HttpOutcome::complete) result = sink.path;
    } catch (const platform::HttpError& e) {
        sink.close();
        log.print_log(failure_label(e.kind()) + " " + e.what());
    }
    return result;
}

}  // namespace

VelFileDL::VelFileDL(VelHandle& handle) : VelFileDL(handle, Limits{}) {}

VelFileDL::VelFileDL(VelHandle& handle, Limits limits)
    : vel_log(*handle.vel_log), console(handle.vel_log->console), limits_(limits) {}

struct VelFileDL::Worker {
    std::shared_ptr<DisplayTask> display;
    ThreadWithResult thread;
};

VelFileDL::~VelFileDL() = default;  // each worker is stopped and collected as it goes

std::unique_ptr<VelFileDL::Worker> VelFileDL::start_attempt(
    const std::string& url, int retry_cnt, const std::optional<std::string>& filepath) {
    auto display = std::make_shared<DisplayTask>(console);
    auto attempt = std::make_shared<const Attempt>(
        Attempt{url, retry_cnt, filepath, limits_.http, vel_log.handle(), display});
    // The worker holds the attempt alone: nothing of this object.
    auto worker = std::unique_ptr<Worker>(new Worker{
        display, ThreadWithResult([attempt](std::stop_token stop) { return attempt->run(stop); })});
    worker->thread.set_daemon(true);
    worker->thread.start();
    return worker;
}

std::optional<std::string> VelFileDL::download_handler(const std::string& url, int retry_cnt,
                                                       const std::optional<std::string>& filepath,
                                                       std::stop_token stop) {
    Attempt attempt{url,          retry_cnt, filepath, limits_.http, vel_log.handle(),
                    std::make_shared<DisplayTask>(console)};
    return attempt.run(std::move(stop));
}

std::optional<std::string> VelFileDL::download(const std::string& url,
                                               const std::optional<std::string>& filepath) {
    for (int retry_cnt = 0; retry_cnt < DOWNLOAD_RETRY; ++retry_cnt) {
        // A worker stopped earlier may still hold the file: let it end first.
        std::erase_if(stale_, [](const auto& w) { return !w->thread.is_alive(); });
        for (auto& w : stale_) wait_for(w->thread, limits_.http.idle + 1s);
        auto start = std::chrono::system_clock::now();
        auto worker = start_attempt(url, retry_cnt, filepath);
        std::optional<std::string> result;
        try {
            result = wait_for(worker->thread, limits_.wait);
        } catch (const platform::Interrupted&) {
            collect(std::move(worker));
            throw;
        }
        auto end = std::chrono::system_clock::now();
        if (worker->thread.is_alive()) {
            vel_log.print_log(fmt::format("Download Timeout (Retry: {})", retry_cnt));
            collect(std::move(worker));
        }
        if (result && !result->empty()) {
            auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(end - start);
            vel_log.print_log(fmt::format("Download to {} (Retry: {}, Spent Time: {})", *result,
                                          retry_cnt, elapsed_text(elapsed)));
            return result;
        }
    }
    vel_log.print_log(fmt::format("Download from {} failed with {} retry times",
                                  platform::safe_url(url), DOWNLOAD_RETRY));
    return std::nullopt;
}

// Waits in short steps so that the user's interrupt is seen; it ends the wait with
// platform::Interrupted.
std::optional<std::string> VelFileDL::wait_for(ThreadWithResult& worker,
                                               std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto left = deadline - std::chrono::steady_clock::now();
        auto result = worker.join(std::clamp<std::chrono::steady_clock::duration>(
            left, std::chrono::steady_clock::duration::zero(), kInterruptCheck));
        if (!worker.is_alive() || std::chrono::steady_clock::now() >= deadline) return result;
        platform::throw_if_interrupted();
    }
}

// The stop ends the worker's read within the client's polling step, and the worker writes out
// what it gathered; the bound only guards against a worker stuck elsewhere.
void VelFileDL::collect(std::unique_ptr<Worker> worker) {
    worker->thread.stop();
    worker->thread.join(limits_.http.idle + 1s);
    worker->display->make_final();
    if (worker->thread.is_alive()) stale_.push_back(std::move(worker));
}
