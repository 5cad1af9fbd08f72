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
#include <thread>
#include <vector>

#include "platform/Http.hpp"

class VelHandle;
class VelLogger;
namespace platform {
class Archive;
}

// Request headers sent with every download.
inline const platform::HttpHeaderList HTTP_HEADER{{"User-Agent", "Mozilla/5.0"}};

// A worker thread that keeps the result of its target. The target receives the thread's stop
// request (its arguments are bound into it). Everything the running thread touches is shared
// with it, so a worker that outlives the object that started it stays safe.
class ThreadWithResult {
public:
    using Result = std::optional<std::string>;  // none until the target has answered
    using StopEvent = std::atomic<bool>;
    using Target = std::function<Result(const StopEvent&)>;

    explicit ThreadWithResult(Target target = {}, std::string name = {});
    ~ThreadWithResult();  // waits for a started thread unless it is a background one
    ThreadWithResult(const ThreadWithResult&) = delete;
    ThreadWithResult& operator=(const ThreadWithResult&) = delete;

    // A background thread never keeps the program alive. Only before start().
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
    struct Shared;
    static void run_in(Shared& s);
    static void bootstrap(std::shared_ptr<Shared> s);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool daemon_ = false;
    bool started_ = false;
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
    // Asks workers that are still running to stop and waits for them (the program itself ends
    // without destroying its services, so this only matters to tests).
    ~VelFileDL();
    VelFileDL(const VelFileDL&) = delete;
    VelFileDL& operator=(const VelFileDL&) = delete;

    // Up to DOWNLOAD_RETRY attempts, each on a background worker waited for at most the wait
    // limit. Answers the written file's path, or none. Throws platform::Interrupted when the
    // user interrupts the wait (the running worker is asked to stop).
    std::optional<std::string> download(const std::string& url,
                                        const std::optional<std::string>& filepath = std::nullopt);
    // One attempt; stops writing as soon as `stop_event` is set.
    std::optional<std::string> download_handler(const std::string& url, int retry_cnt,
                                                const std::optional<std::string>& filepath,
                                                const std::atomic<bool>& stop_event);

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

private:
    std::optional<std::string> wait_for(ThreadWithResult& worker, std::chrono::milliseconds limit);
    void wait_for_stale_workers(std::chrono::milliseconds limit);

    Limits limits_;
    std::vector<std::unique_ptr<ThreadWithResult>>
        stale_;  // timed out or interrupted, maybe still running
};
