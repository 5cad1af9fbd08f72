#pragma once
// Downloads a file over HTTP and unpacks archives.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <stop_token>
#include <thread>
#include <vector>

#include "lib/VelLogger.hpp"
#include "platform/Http.hpp"

class VelHandle;
namespace platform {
class Archive;
class Terminal;
}

// Request headers sent with every download.
inline const platform::HttpHeaderList HTTP_HEADER{{"User-Agent", "Mozilla/5.0"}};

// A worker thread that keeps the result of its target. The target receives the thread's stop
// request as a stop token (its arguments are bound into it) and owns everything it uses, so it
// never reaches into the object that started it.
class ThreadWithResult {
public:
    using Result = std::optional<std::string>;  // none until the target has answered
    using Target = std::function<Result(std::stop_token)>;

    explicit ThreadWithResult(Target target = {}, std::string name = {});
    // Waits for a started thread; a background one is asked to stop first.
    ~ThreadWithResult();
    ThreadWithResult(const ThreadWithResult&) = delete;
    ThreadWithResult& operator=(const ThreadWithResult&) = delete;

    // A background thread never keeps the program alive: its owner stops it and collects it.
    // Only before start().
    void set_daemon(bool daemon);
    // Once per object.
    void start();
    // The thread's body: runs the target and keeps its answer.
    void run();
    // Waits for the end, at most `timeout` when one is given, and answers the result so far.
    Result join(std::optional<std::chrono::duration<double>> timeout = std::nullopt);
    bool is_alive() const;
    void stop();
    bool stopped() const;
    const std::string& name() const;

private:
    void bootstrap();

    Target target_;
    std::string name_;
    std::stop_source _stop_event;
    mutable std::mutex m_;
    std::condition_variable ended_;
    Result _return;
    bool running_ = false;
    bool daemon_ = false;
    bool started_ = false;
    std::jthread thread_;  // last: ends before the members it uses
};

class VelFileDL {
public:
    static constexpr int DOWNLOAD_RETRY = 2;
    static constexpr int DL_TIMEOUT = 1800;

    struct Limits {
        std::chrono::milliseconds wait{std::chrono::seconds(DL_TIMEOUT)};  // for one attempt
        platform::HttpLimits http;
    };

    explicit VelFileDL(VelHandle& handle);
    VelFileDL(VelHandle& handle, Limits limits);
    // Stops the workers that are still running and collects them.
    ~VelFileDL();
    VelFileDL(const VelFileDL&) = delete;
    VelFileDL& operator=(const VelFileDL&) = delete;

    // Up to DOWNLOAD_RETRY attempts, each on a background worker waited for at most the wait
    // limit. Answers the written file's path, or none. Throws platform::Interrupted when the
    // user interrupts the wait: the worker is stopped first and its display left final.
    std::optional<std::string> download(const std::string& url,
                                        const std::optional<std::string>& filepath = std::nullopt);
    // One attempt; once `stop` is requested it writes out what it has gathered and nothing more.
    std::optional<std::string> download_handler(const std::string& url, int retry_cnt,
                                                const std::optional<std::string>& filepath,
                                                std::stop_token stop);

    // Where in the destination an archive is unpacked before its entries are moved into place.
    // No installed version has such a name.
    static constexpr std::string_view STAGING_NAME = ".velskyutil-staging";

    // Unpacks the archive `src` into the folder `dst` after removing an earlier unpacked copy
    // (`dst` joined with `src` less its extension). The kind comes from the last extension. True
    // when every member was unpacked; a failure is logged. The members reach `dst` only once
    // every one of them is unpacked: after a failure or an interrupt, `dst` holds nothing new.
    // Throws platform::Interrupted when the user interrupts between members.
    bool extract_file(const std::string& src, const std::string& dst);
    // Removes what an unpacking into `dst` left when its process was killed; a failure is logged.
    void clear_staging(const std::string& dst);
    // Unpacks the opened archive member by member behind an "Installing" progress display.
    // Every failure passes to the caller.
    void show_extract_progress(const std::string& ext, platform::Archive& archive,
                               const std::string& dst);

    VelLogger& vel_log;
    // The terminal that the displays draw on: the logger's.
    platform::Terminal& console;

private:
    struct Worker;
    std::unique_ptr<Worker> start_attempt(const std::string& url, int retry_cnt,
                                          const std::optional<std::string>& filepath);
    std::optional<std::string> wait_for(ThreadWithResult& worker, std::chrono::milliseconds limit);
    // Stops a worker and waits a short while for it; its display is final in any case.
    void collect(std::unique_ptr<Worker> worker);

    Limits limits_;
    std::vector<std::unique_ptr<Worker>> stale_;  // stopped, but not yet ended when collected
};
