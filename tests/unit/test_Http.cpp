#include "platform/Http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>

#include "support/Env.hpp"
#include "support/HttpServer.hpp"

using namespace platform;
using testsupport::HttpServer;
using testsupport::Reply;

namespace {

using namespace std::chrono_literals;

const HttpHeaderList kHeaders{{"User-Agent", "Mozilla/5.0"}};

std::string random_bytes(std::size_t n, unsigned seed = 1) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

std::string text_body(std::size_t n) {
    std::string s;
    while (s.size() < n) s += "line " + std::to_string(s.size()) + " of a compressible body\n";
    return s;
}

// Everything one GET handed to its receiver.
struct Received {
    int heads = 0;
    HttpResponse response;
    std::string body;
    std::vector<std::size_t> pieces;

    HttpReceiver receiver() {
        HttpReceiver r;
        r.on_head = [this](const HttpResponse& res) {
            ++heads;
            response = res;
            return true;
        };
        r.on_chunk = [this](std::string_view piece) {
            pieces.push_back(piece.size());
            body.append(piece);
            return true;
        };
        return r;
    }
};

HttpLimits short_limits() {
    HttpLimits limits;
    limits.connect = 2s;
    limits.idle = 300ms;
    return limits;
}

}  // namespace

TEST(Http, StreamsTheBodyInSmallPiecesWithStatusAndHeaders) {
    HttpServer server;
    auto body = random_bytes(5000);
    server.on("/file.bin", Reply::ok(body));
    Received got;
    EXPECT_EQ(HttpClient().get(server.url("/file.bin"), kHeaders, got.receiver()),
              HttpOutcome::complete);
    EXPECT_EQ(got.heads, 1);
    EXPECT_EQ(got.response.status, 200);
    EXPECT_EQ(got.response.headers.get("content-LENGTH"), "5000");
    EXPECT_EQ(got.response.headers.get("X-Absent"), std::nullopt);
    EXPECT_EQ(got.body, body);
    for (auto n : got.pieces) {
        EXPECT_GT(n, 0u);
        EXPECT_LE(n, HttpClient::kMaxChunk);
    }
    EXPECT_EQ(server.last_header("/file.bin", "User-Agent"), "Mozilla/5.0");
}

TEST(Http, BodiesWithoutLengthCompressedOrRedirectedArriveWhole) {
    struct Case {
        const char* name;
        std::vector<Reply> route;
        std::string body;
    };
    auto big = text_body(200'000);
    HttpServer server;
    server.on("/final", Reply::ok("after the hops"));
    server.on("/hop2", Reply::redirect("/final"));
    const Case cases[] = {
        {"/chunked", {Reply::without_length(big)}, big},
        {"/gzip", {Reply::gzip(big)}, big},
        {"/hop1", {Reply::redirect("/hop2")}, "after the hops"},
        {"/empty", {Reply::ok("")}, ""},
    };
    for (const auto& c : cases) {
        server.on(c.name, c.route);
        Received got;
        EXPECT_EQ(HttpClient().get(server.url(c.name), kHeaders, got.receiver()),
                  HttpOutcome::complete)
            << c.name;
        EXPECT_EQ(got.heads, 1) << c.name;
        EXPECT_EQ(got.response.status, 200) << c.name;
        EXPECT_EQ(got.body, c.body) << c.name;
        for (auto n : got.pieces) EXPECT_LE(n, HttpClient::kMaxChunk) << c.name;
    }
}

TEST(Http, GzipLengthIsTheCompressedOne) {
    HttpServer server;
    auto big = text_body(100'000);
    server.on("/gzip", Reply::gzip(big));
    Received got;
    HttpClient().get(server.url("/gzip"), kHeaders, got.receiver());
    auto length = std::stoul(got.response.headers.get("Content-Length").value());
    EXPECT_EQ(length, testsupport::gzip_compress(big).size());
    EXPECT_LT(length, got.body.size());
}

TEST(Http, ReceiverCanDeclineTheBodyOrStopIt) {
    HttpServer server;
    server.on("/missing", Reply::status_only(404));
    server.on("/big", Reply::ok(random_bytes(100'000)));

    Received declined;
    auto r = declined.receiver();
    r.on_head = [&](const HttpResponse& res) {
        declined.response = res;
        return false;
    };
    EXPECT_EQ(HttpClient().get(server.url("/missing"), kHeaders, r), HttpOutcome::stopped);
    EXPECT_EQ(declined.response.status, 404);
    EXPECT_TRUE(declined.pieces.empty());

    int pieces = 0;
    HttpReceiver stop_after_two;
    stop_after_two.on_chunk = [&](std::string_view) { return ++pieces < 2; };
    EXPECT_EQ(HttpClient().get(server.url("/big"), kHeaders, stop_after_two), HttpOutcome::stopped);
    EXPECT_EQ(pieces, 2);
}

TEST(Http, CancelEndsAStalledTransferBeforeTheIdleLimit) {
    HttpServer server;
    server.on("/stall", Reply::stall(random_bytes(10'000), 3000));
    std::atomic<bool> cancel{false};
    HttpReceiver r;
    r.on_chunk = [&](std::string_view) {
        cancel = true;
        return true;
    };
    r.cancelled = [&] { return cancel.load(); };
    HttpLimits limits;  // 30 s: reaching it fails the test through an HttpError
    EXPECT_EQ(HttpClient(limits).get(server.url("/stall"), kHeaders, r), HttpOutcome::stopped);
}

TEST(Http, FailuresAreClassifiedByWhenTheyHappen) {
    struct Case {
        std::string name, url;
        HttpFailure kind;
    };
    HttpServer server;
    auto body = random_bytes(20'000);
    server.on("/no-head", Reply::no_head());
    server.on("/stall", Reply::stall(body, 5000));
    server.on("/cut", Reply::close(body, 5000));
    server.on("/loop", Reply::redirect("/loop"));
    server.on(
        "/to-nowhere",
        Reply::redirect("http://127.0.0.1:" + std::to_string(testsupport::unused_port()) + "/x"));
    const Case cases[] = {
        {"unreachable", "http://127.0.0.1:" + std::to_string(testsupport::unused_port()) + "/x",
         HttpFailure::connecting},
        {"redirect to unreachable", server.url("/to-nowhere"), HttpFailure::connecting},
        {"no head", server.url("/no-head"), HttpFailure::timeout},
        {"stall mid-body", server.url("/stall"), HttpFailure::connecting},
        {"closed mid-body", server.url("/cut"), HttpFailure::other},
        {"redirect loop", server.url("/loop"), HttpFailure::other},
        {"unsupported scheme", "ftp://127.0.0.1/x", HttpFailure::other},
        {"malformed", "http://[::1/x", HttpFailure::other},
        {"no scheme", server.url("/file").substr(7), HttpFailure::other},
        {"no scheme at all", "info.yml", HttpFailure::other},
    };
    for (const auto& c : cases) {
        Received got;
        try {
            HttpClient(short_limits()).get(c.url, kHeaders, got.receiver());
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
            EXPECT_STRNE(e.what(), "") << c.name;
        }
    }
    server.release();
}

TEST(Http, ReceiverExceptionsPassThrough) {
    HttpServer server;
    server.on("/file", Reply::ok("abc"));
    HttpReceiver r;
    r.on_chunk = [](std::string_view) -> bool { throw std::logic_error("disk full"); };
    EXPECT_THROW(HttpClient().get(server.url("/file"), kHeaders, r), std::logic_error);
}

TEST(Http, UpperCaseHttpProxyIsHonoured) {
    HttpServer proxy;
    proxy.on("http://toolchains.invalid/info.yml", Reply::ok("via proxy"));
    for (const char* name : {"http_proxy", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
        testsupport::unset_env(name);
    testsupport::set_env("HTTP_PROXY", proxy.url(""));
    Received got;
    HttpClient().get("http://toolchains.invalid/info.yml", kHeaders, got.receiver());
    testsupport::unset_env("HTTP_PROXY");
    EXPECT_EQ(got.body, "via proxy");
    EXPECT_EQ(proxy.hits("http://toolchains.invalid/info.yml"), 1);
}

TEST(Http, CharactersAUrlCannotCarryAreEncodedInTheRequest) {
    HttpServer server;
    server.on("/tc 1.0 {x}.zip", Reply::ok("blank"));
    server.on("/t\u00e9.zip", Reply::ok("accent"));
    for (const auto& [url, body] : {std::pair{server.url("/tc 1.0 {x}.zip"), "blank"},
                                    std::pair{server.url("/tc%201.0%20{x}.zip"), "blank"},
                                    std::pair{server.url("/t\u00e9.zip"), "accent"}}) {
        Received got;
        HttpClient(short_limits()).get(url, kHeaders, got.receiver());
        EXPECT_EQ(got.response.status, 200) << url;
        EXPECT_EQ(got.body, body) << url;
    }
    EXPECT_EQ(server.hits("/tc 1.0 {x}.zip"), 2);
}

TEST(EncodeUrl, OnlyWhatAUrlCannotCarryIsEncoded) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://host/a/b.zip", "http://host/a/b.zip"},
        {"http://host/tc 1.0.zip", "http://host/tc%201.0.zip"},
        {"http://host/tc%201.0.zip", "http://host/tc%201.0.zip"},
        {"http://host/100%.zip", "http://host/100%25.zip"},
        {"http://host/%zz%2", "http://host/%25zz%252"},
        {"http://host/{v}|\"<>\\^`.zip", "http://host/%7Bv%7D%7C%22%3C%3E%5C%5E%60.zip"},
        {"http://host/t\u00e9.zip", "http://host/t%C3%A9.zip"},
        {"https://u:p@[::1]:8080/a;b?c=d&e=f+g#h", "https://u:p@[::1]:8080/a;b?c=d&e=f+g#h"},
        {"http://host/a~b_c-d.e!$'()*,", "http://host/a~b_c-d.e!$'()*,"},
    };
    for (const auto& [url, request] : cases) EXPECT_EQ(encode_url(url), request) << url;
}

TEST(EncodeUrl, AUrlHasASchemeOnlyBeforeItsFirstColonAndSlashes) {
    for (const char* url : {"http://h/x", "https://h", "HTTP://h", "svn+ssh://h"})
        EXPECT_TRUE(has_scheme(url)) << url;
    for (const char* url : {"127.0.0.1:8080/x", "h/x", "://h", "1http://h", "ht tp://h", "",
                            "/base/http://h"})
        EXPECT_FALSE(has_scheme(url)) << url;
}

TEST(SafeUrl, MasksThePasswordOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://host/a/b.zip", "http://host/a/b.zip"},
        {"https://user:secret@host:8080/a", "https://user:***@host:8080/a"},
        {"https://user@host/a", "https://user@host/a"},
        {"http://u:p@ss@host/x?y=a@b", "http://u:***@host/x?y=a@b"},
        {"http://host/x?mail=a:b@c", "http://host/x?mail=a:b@c"},
        {"no url at all", "no url at all"},
    };
    for (const auto& [url, safe] : cases) EXPECT_EQ(safe_url(url), safe) << url;
}
