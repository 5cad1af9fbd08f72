#include "lib/VelFileDL.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <regex>

#include "lib/ElapsedTime.hpp"
#include "lib/VelHandle.hpp"
#include "lib/VelLogger.hpp"
#include "platform/Signals.hpp"
#include "support/HttpServer.hpp"
#include "support/LogLines.hpp"
#include "support/Screen.hpp"
#include "support/TempDir.hpp"

using namespace std::chrono_literals;
using testsupport::as_logged;
using testsupport::HttpServer;
using testsupport::Reply;

namespace {

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

class DownloadTest : public testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::Cwd cwd{dir.path()};
    VelHandle handle;
    HttpServer server;

    DownloadTest() { handle.vel_log = std::make_unique<VelLogger>(); }

    static VelFileDL::Limits short_limits() {
        VelFileDL::Limits limits;
        limits.wait = 20s;
        limits.http.connect = 2s;
        limits.http.idle = 300ms;
        return limits;
    }

    std::string target(const std::string& name) const { return (dir / name).string(); }

    // The messages of the run's log file, in order.
    std::vector<std::string> messages() {
        static const std::regex line(R"(^[^\n]* - DEBUG - [^ ]+ - (.*)$)");
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir / "logs")) {
            std::istringstream in(testsupport::read_file(e.path()));
            for (std::string l; std::getline(in, l);) {
                if (!l.empty() && l.back() == '\r') l.pop_back();  // Windows' line end
                std::smatch m;
                if (std::regex_match(l, m, line)) out.push_back(m[1]);
            }
        }
        return out;
    }
};

// Compares file contents without printing binary bytes on a mismatch.
testing::AssertionResult holds(const std::string& path, const std::string& expected) {
    auto actual = testsupport::read_file(path);
    if (actual == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << path << " holds " << actual.size() << " bytes that differ from the "
           << expected.size() << " expected";
}

// `text` matched literally inside a regular expression.
std::string literal(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

const std::string kSpent = R"(Spent Time: \d+:\d\d:\d\d(\.\d{6})?\))";

}  // namespace

TEST_F(DownloadTest, NotFoundTwiceLeavesTheTargetAlone) {
    server.on("/a.zip", Reply::status_only(404));
    testsupport::write_file(dir / "a.zip", "earlier copy");
    VelFileDL dl(handle, short_limits());
    EXPECT_EQ(dl.download(server.url("/a.zip"), target("a.zip")), std::nullopt);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "Failed to download file: 404, Retry times: [0]",
                  "Failed to download file: 404, Retry times: [1]",
                  as_logged("Download from " + server.url("/a.zip") + " failed with 2 retry times"),
              }));
    EXPECT_EQ(testsupport::read_file(dir / "a.zip"), "earlier copy");
    EXPECT_EQ(server.hits("/a.zip"), 2);
    EXPECT_EQ(server.last_header("/a.zip", "User-Agent"), "Mozilla/5.0");
}

TEST_F(DownloadTest, SecondAttemptSucceedsAfterABrokenFirst) {
    auto body = random_bytes(50'000, 7);
    server.on("/t.zip", {Reply::close(body, 10'000), Reply::ok(body)});
    VelFileDL dl(handle, short_limits());
    auto path = target("t.zip");
    EXPECT_EQ(dl.download(server.url("/t.zip"), path), path);
    auto log = messages();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].starts_with("OOps: Something Else ")) << log[0];
    EXPECT_TRUE(std::regex_match(log[1], std::regex(literal(as_logged("Download to " + path)) +
                                                    R"( \(Retry: 1, )" + kSpent)))
        << log[1];
    EXPECT_TRUE(holds(path, body));
}

TEST_F(DownloadTest, BodiesWithoutLengthOrCompressedAreWrittenWhole) {
    std::string text;
    while (text.size() < 300'000)
        text += "toolchain manifest line " + std::to_string(text.size()) + "\n";
    server.on("/plain", Reply::without_length(text));
    server.on("/packed", Reply::gzip(text));
    VelFileDL dl(handle, short_limits());
    for (const std::string name : {"plain", "packed"}) {
        auto path = target(name + ".txt");
        EXPECT_EQ(dl.download(server.url("/" + name), path), path) << name;
        EXPECT_EQ(testsupport::read_file(path), text) << name;
    }
    auto log = messages();
    ASSERT_EQ(log.size(), 2u);
    for (const auto& m : log)
        EXPECT_TRUE(std::regex_match(m, std::regex(R"(Download to .* \(Retry: 0, )" + kSpent)))
            << m;
}

TEST_F(DownloadTest, ClientFailuresAreLoggedWithTheirLabelOncePerAttempt) {
    struct Case {
        std::string url, label;
    };
    auto body = random_bytes(20'000, 3);
    server.on("/stall", Reply::stall(body, 4000));
    server.on("/no-head", Reply::no_head());
    server.on("/loop", Reply::redirect("/loop"));
    const Case cases[] = {
        {server.url("/stall"), "Error Connecting: "},
        {server.url("/no-head"), "Timeout Error: "},
        {"http://127.0.0.1:" + std::to_string(testsupport::unused_port()) + "/x.zip",
         "Error Connecting: "},
        {server.url("/loop"), "OOps: Something Else "},
    };
    VelFileDL dl(handle, short_limits());
    size_t seen = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(dl.download(c.url, target("out.bin")), std::nullopt) << c.url;
        auto log = messages();
        ASSERT_EQ(log.size(), seen + 3) << c.url;
        for (size_t i = seen; i < seen + 2; ++i) {
            EXPECT_TRUE(log[i].starts_with(c.label)) << log[i];
            EXPECT_GT(log[i].size(), c.label.size()) << log[i];
        }
        EXPECT_EQ(log[seen + 2],
                  as_logged("Download from " + c.url + " failed with 2 retry times"));
        seen = log.size();
    }
    server.release();
}

TEST_F(DownloadTest, AnAttemptPastTheWaitIsStoppedAndTheNextOneRuns) {
    auto slow_body = random_bytes(4000, 1), body = random_bytes(30'000, 2);
    server.on("/big.zip", {Reply::slow(slow_body, 100, 50ms), Reply::ok(body)});
    auto limits = short_limits();
    limits.wait = 300ms;
    auto path = target("big.zip");
    {
        VelFileDL dl(handle, limits);
        EXPECT_EQ(dl.download(server.url("/big.zip"), path), path);
    }  // every worker has ended here
    auto log = messages();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Download Timeout (Retry: 0)");
    EXPECT_TRUE(std::regex_match(log[1], std::regex(literal(as_logged("Download to " + path)) +
                                                    R"( \(Retry: 1, )" + kSpent)))
        << log[1];
    // The stopped worker wrote nothing once asked to stop, so the file is the second body alone.
    EXPECT_TRUE(holds(path, body));
}

TEST_F(DownloadTest, DefaultFileNameComesFromTheUrl) {
    server.on("/files/a.zip", Reply::ok("archive"));
    server.on("/files/", Reply::ok("listing"));
    VelFileDL dl(handle, short_limits());
    EXPECT_EQ(dl.download(server.url("/files/a.zip")), "a.zip");
    EXPECT_EQ(testsupport::read_file(dir / "a.zip"), "archive");

    testing::internal::CaptureStderr();
    EXPECT_EQ(dl.download(server.url("/files/")), std::nullopt);
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_NE(err.find("Exception in thread"), std::string::npos) << err;
    auto log = messages();
    EXPECT_EQ(log.back(),
              as_logged("Download from " + server.url("/files/") + " failed with 2 retry times"));
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(DownloadTest, PasswordInTheUrlIsMaskedInTheLog) {
    VelFileDL dl(handle, short_limits());
    auto url = "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/missing";
    EXPECT_EQ(dl.download(url, target("x")), std::nullopt);
    auto log = messages();
    EXPECT_EQ(log.back(),
              as_logged("Download from http://user:***@127.0.0.1:" + std::to_string(server.port()) +
                        "/missing failed with 2 retry times"));
}

TEST_F(DownloadTest, InterruptDuringTheWaitStopsTheWorkerAndReachesTheCaller) {
    server.on("/hang", Reply::no_head());
    auto limits = short_limits();
    limits.http.idle = 3s;  // a worker that ignored the stop would log a time-out
    {
        VelFileDL dl(handle, limits);
        // The user presses Ctrl+C once the request is out and the wait has begun.
        std::thread user([this] {
            if (server.wait_for_hits("/hang", 1)) platform::raise_interrupt();
        });
        EXPECT_THROW(dl.download(server.url("/hang"), target("x")), platform::Interrupted);
        user.join();
        EXPECT_FALSE(platform::interrupt_pending());
    }
    EXPECT_EQ(server.hits("/hang"), 1);
    EXPECT_TRUE(messages().empty());
    server.release();
}

// Ctrl+C while a body is arriving: the worker is stopped and collected before the interrupt
// reaches the caller, the chunks that had arrived are in the file, and the display is final.
TEST_F(DownloadTest, AnInterruptKeepsWhatArrivedAndLeavesTheDisplayFinal) {
    auto body = random_bytes(20'000, 5);
    server.on("/part.zip", Reply::stall(body, 4000));
    testsupport::Screen screen(true, 100);
    handle.vel_log = std::make_unique<VelLogger>(screen.terminal);
    auto limits = short_limits();
    limits.http.idle = 5s;
    auto path = target("part.zip");
    std::string at_interrupt;
    {
        VelFileDL dl(handle, limits);
        std::thread user([&] {
            if (screen.wait_for("4.0/20.0 kB")) platform::raise_interrupt();
        });
        EXPECT_THROW(dl.download(server.url("/part.zip"), path), platform::Interrupted);
        at_interrupt = screen.text();
        user.join();
    }
    EXPECT_TRUE(at_interrupt.ends_with(" 4.0/20.0 kB\x1b[0m\n")) << at_interrupt;
    EXPECT_EQ(screen.text(), at_interrupt) << "drawn after the interrupt";
    EXPECT_TRUE(holds(path, body.substr(0, 4000)));
    EXPECT_TRUE(messages().empty());
    handle.vel_log.reset();
    server.release();
}

TEST(ElapsedText, HoursMinutesSecondsAndMicroseconds) {
    using std::chrono::microseconds;
    const std::pair<microseconds, std::string> cases[] = {
        {65'250'000us, "0:01:05.250000"},
        {65s, "0:01:05"},
        {0us, "0:00:00"},
        {12'345us, "0:00:00.012345"},
        {10h + 1s, "10:00:01"},
        {24h + 2h, "1 day, 2:00:00"},
        {100h + 1us, "4 days, 4:00:00.000001"},
        {-500'000us, "-1 day, 23:59:59.500000"},
    };
    for (const auto& [elapsed, text] : cases) EXPECT_EQ(elapsed_text(elapsed), text);
}

// Blocks until `stop` is requested.
void wait_for_stop(std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
}

TEST(ThreadWithResult, KeepsTheResultOnceTheTargetHasAnswered) {
    ThreadWithResult worker([](std::stop_token stop) {
        wait_for_stop(stop);
        return std::optional<std::string>("done");
    });
    worker.set_daemon(true);
    worker.start();
    EXPECT_THROW(worker.start(), std::logic_error);
    EXPECT_THROW(worker.set_daemon(false), std::logic_error);
    EXPECT_EQ(worker.join(10ms), std::nullopt);
    EXPECT_TRUE(worker.is_alive());
    EXPECT_FALSE(worker.stopped());
    worker.stop();
    EXPECT_TRUE(worker.stopped());
    EXPECT_EQ(worker.join(), "done");
    EXPECT_FALSE(worker.is_alive());
}

TEST(ThreadWithResult, ABackgroundThreadIsStoppedAndCollectedByItsOwner) {
    std::atomic<bool> ended{false};
    {
        ThreadWithResult worker([&ended](std::stop_token stop) {
            wait_for_stop(stop);
            ended = true;
            return std::optional<std::string>();
        });
        worker.set_daemon(true);
        worker.start();
    }
    EXPECT_TRUE(ended);
}

TEST(ThreadWithResult, WithoutATargetNothingHappens) {
    ThreadWithResult worker;
    EXPECT_THROW(worker.join(), std::logic_error);
    worker.run();
    worker.start();
    EXPECT_EQ(worker.join(), std::nullopt);
}

TEST(ThreadWithResult, AFailureIsReportedAndEndsOnlyTheThread) {
    ThreadWithResult worker(
        [](std::stop_token) -> std::optional<std::string> {
            throw std::runtime_error("cannot open 'x'");
        },
        "fetcher");
    testing::internal::CaptureStderr();
    worker.start();
    EXPECT_EQ(worker.join(), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Exception in thread fetcher: cannot open 'x'\n");
}
