/*
 * Fetches a URL into a file on a detached worker thread while the calling thread waits in short
 * steps. Each attempt runs download_handler, whose HTTP callbacks feed a Sink that gathers chunks
 * and writes them out; the resulting path travels back through the state the worker shares with
 * its ThreadWithResult. A worker that overruns its limit or is interrupted is asked to stop and
 * parked in stale_, because it still uses this object. The next attempt gives parked workers time
 * to finish, and the destructor joins them.
 */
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

struct ThreadWithResult::Shared {
    Target target;
    std::string name;
    StopEvent _stop_event{false};
    // Guards _return and running; the stop flag is atomic and is read without it.
    mutable std::mutex m;
    std::condition_variable ended;
    Result _return;
    bool running = false;
};

ThreadWithResult::ThreadWithResult(Target target, std::string name)
    : shared_(std::make_shared<Shared>()) {
    static std::atomic<int> counter{0};
    shared_->target = std::move(target);
    // Only unnamed threads advance the counter, which is shared by all objects: the first is
    // "Thread-1", the next "Thread-2".
    shared_->name = name.empty() ? "Thread-" + std::to_string(++counter) : std::move(name);
}

ThreadWithResult::~ThreadWithResult() {
    // A detached thread is not joinable, so a background worker is not waited for here.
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
        std::lock_guard lock(shared_->m);
        // Set before the thread exists, so a join or is_alive right after start cannot take the
        // worker for finished.
        shared_->running = true;
    }
    // The thread gets its own shared_ptr, which keeps the state alive after a detached worker's
    // owner is gone.
    thread_ = std::thread(bootstrap, shared_);
    if (daemon_) thread_.detach();
}

void ThreadWithResult::run_in(Shared& s) {
    if (!s.target) return;
    // The target runs without the lock; holding it would block is_alive and timed joins for the
    // whole download.
    Result r = s.target(s._stop_event);
    std::lock_guard lock(s.m);
    s._return = std::move(r);
}

void ThreadWithResult::run() {
    run_in(*shared_);
}

// A failure of the target ends the thread with a report, never the program.
void ThreadWithResult::bootstrap(std::shared_ptr<Shared> s) {
    try {
        run_in(*s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Exception in thread %s: %s\n", s->name.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "Exception in thread %s: unknown failure\n", s->name.c_str());
    }
    std::lock_guard lock(s->m);
    // Cleared after run_in has stored the answer, so whoever sees the thread ended also sees its
    // result. After an exception the result stays none.
    s->running = false;
    s->ended.notify_all();
}

// Waits on the condition variable and not on the std::thread, which makes it work for detached
// workers, with a timeout, and as often as wanted. On a timeout it returns none if the target has
// not answered.
ThreadWithResult::Result ThreadWithResult::join(
    std::optional<std::chrono::duration<double>> timeout) {
    if (!started_) throw std::logic_error("cannot join thread before it is started");
    std::unique_lock lock(shared_->m);
    auto done = [this] { return !shared_->running; };
    if (timeout)
        shared_->ended.wait_for(lock, *timeout, done);
    else
        shared_->ended.wait(lock, done);
    return shared_->_return;
}

bool ThreadWithResult::is_alive() const {
    std::lock_guard lock(shared_->m);
    return shared_->running;
}

void ThreadWithResult::stop() {
    shared_->_stop_event = true;
    shared_->_stop_event.notify_all();
}

bool ThreadWithResult::stopped() const {
    return shared_->_stop_event.load();
}

const std::string& ThreadWithResult::name() const {
    return shared_->name;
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

// One attempt's body: the file and the display, opened when the head says 200. Chunks are
// gathered into blocks before they reach the file: a stream writes a 1 KiB piece straight
// through with a system call of its own.
struct Sink {
    static constexpr std::size_t kBlock = 64 * 1024;

    const std::atomic<bool>& stop_event;
    std::optional<platform::Progress> progress;  // destroyed after the file: closed first
    std::ofstream file;
    std::string path;
    std::string pending;

    void open(std::uint64_t total) {
        progress.emplace(VelLogger::console);
        progress->start();
        progress->add_task("Downloading", total, "B");
        file.open(platform::utf8_path(path), std::ios::binary | std::ios::trunc);
        if (!file) throw std::runtime_error(fmt::format("cannot open '{}' for writing", path));
        pending.reserve(kBlock);
    }

    bool write(std::string_view chunk) {
        if (stopped()) return false;
        pending.append(chunk);
        // With 1 KiB chunks, the 64th brings pending to 65536 bytes and triggers the write.
        if (pending.size() >= kBlock) flush();
        // Counts bytes received, including those still waiting in pending.
        progress->advance(chunk.size());
        return true;
    }

    // Once stopped, nothing more reaches the file, not even what was gathered before.
    bool stopped() {
        if (stop_event) pending.clear();
        return stop_event;
    }

    void flush() {
        file.write(pending.data(), static_cast<std::streamsize>(pending.size()));
        pending.clear();
        if (!file) throw std::runtime_error(fmt::format("cannot write to '{}'", path));
    }

    // Writes the last partial block. Does nothing when open was never reached, as after a status
    // other than 200. The check after closing catches a failure that shows only when the stream
    // empties its own buffer.
    void close() {
        if (file.is_open()) {
            if (!stopped()) flush();
            file.close();
            if (file.fail()) throw std::runtime_error(fmt::format("cannot write to '{}'", path));
        }
        if (progress) progress->stop();
    }
};

}  // namespace

VelFileDL::VelFileDL(VelHandle& handle) : VelFileDL(handle, Limits{}) {}

VelFileDL::VelFileDL(VelHandle& handle, Limits limits)
    : vel_log(*handle.vel_log), limits_(limits) {}

VelFileDL::~VelFileDL() {
    // The wait has no limit, because the workers' targets hold a pointer to this object and must
    // not outlive it.
    for (auto& worker : stale_) {
        worker->stop();
        worker->join();
    }
}

std::optional<std::string> VelFileDL::download(const std::string& url,
                                               const std::optional<std::string>& filepath) {
    for (int retry_cnt = 0; retry_cnt < DOWNLOAD_RETRY; ++retry_cnt) {
        // A stopped worker may still hold the display and the file: let it let go first.
        wait_for_stale_workers(limits_.http.idle + 1s);
        // The URL and path are captured by copy, since a worker that times out can still be
        // running after download has returned.
        auto worker = std::make_unique<ThreadWithResult>(
            [this, url, retry_cnt, filepath](const ThreadWithResult::StopEvent& stop_event) {
                return download_handler(url, retry_cnt, filepath, stop_event);
            });
        worker->set_daemon(true);
        auto start = std::chrono::system_clock::now();
        worker->start();
        std::optional<std::string> result;
        try {
            result = wait_for(*worker, limits_.wait);
        } catch (const platform::Interrupted&) {
            // wait_for has already asked this worker to stop; parking it keeps it reachable for
            // the destructor.
            stale_.push_back(std::move(worker));
            throw;
        }
        auto end = std::chrono::system_clock::now();
        if (worker->is_alive()) {
            vel_log.print_log(fmt::format("Download Timeout (Retry: {})", retry_cnt));
            worker->stop();
            stale_.push_back(std::move(worker));
        }
        // No path means a timeout, a refused status, an HTTP error or an exception in the worker;
        // each of these leads to the next attempt while one is left.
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

// Waits in short steps so that the user's interrupt is seen; it stops the worker and ends the
// wait with platform::Interrupted.
std::optional<std::string> VelFileDL::wait_for(ThreadWithResult& worker,
                                               std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto left = deadline - std::chrono::steady_clock::now();
        // Each step is the time left, held between zero and 100 ms: 5 s left waits 100 ms, 30 ms
        // left waits 30 ms, and a passed deadline only polls.
        auto result = worker.join(std::clamp<std::chrono::steady_clock::duration>(
            left, std::chrono::steady_clock::duration::zero(), kInterruptCheck));
        if (!worker.is_alive() || std::chrono::steady_clock::now() >= deadline) return result;
        if (platform::interrupt_pending()) {
            // The stop request must come before the throw, which leaves this function.
            worker.stop();
            platform::throw_if_interrupted();
        }
    }
}

// Forgets workers that have ended, then waits up to the limit for each of the others in turn. One
// that is still running afterwards stays in the list, and an interrupt during the wait passes to
// the caller.
void VelFileDL::wait_for_stale_workers(std::chrono::milliseconds limit) {
    std::erase_if(stale_, [](const auto& w) { return !w->is_alive(); });
    for (auto& worker : stale_) wait_for(*worker, limit);
}

std::optional<std::string> VelFileDL::download_handler(const std::string& url, int retry_cnt,
                                                       const std::optional<std::string>& filepath,
                                                       const std::atomic<bool>& stop_event) {
    std::optional<std::string> result;
    Sink sink{stop_event};
    sink.path = filepath && !filepath->empty() ? *filepath : default_file_name(url);
    platform::HttpReceiver receiver;
    receiver.on_head = [&](const platform::HttpResponse& response) {
        // Refusing here, before the sink opens, keeps an existing file from being truncated by an
        // error response.
        if (response.status != 200) {
            vel_log.print_log(fmt::format("Failed to download file: {}, Retry times: [{}]",
                                          response.status, retry_cnt));
            return false;
        }
        sink.open(content_length(response));
        return true;
    };
    receiver.on_chunk = [&](std::string_view chunk) { return sink.write(chunk); };
    // A stopped worker also gives up a read that hangs, instead of waiting out the client.
    receiver.cancelled = [&] { return stop_event.load(); };
    try {
        auto outcome = platform::HttpClient(limits_.http).get(url, HTTP_HEADER, receiver);
        // Closing comes before the result is set, so a path is answered only once the last block
        // has been written without failure.
        sink.close();
        if (outcome == platform::HttpOutcome::complete) result = sink.path;
    } catch (const platform::HttpError& e) {
        // Unless stopped, the bytes gathered so far are still written, so a partial file can
        // remain; the next attempt to the same path truncates it. Other exceptions leave this
        // function and are reported by the worker's bootstrap.
        sink.close();
        vel_log.print_log(failure_label(e.kind()) + " " + e.what());
    }
    return result;
}
