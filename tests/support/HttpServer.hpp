#pragma once
// A real HTTP server on 127.0.0.1 (a free port) for tests and demos. Each path answers with a
// list of replies in turn, the last one repeated; unknown paths answer 404.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct Reply {
    enum class Kind {
        body,
        without_length,
        gzip,
        status,
        redirect,
        no_head,
        stall,
        close,
        slow,
        file
    };
    Kind kind = Kind::body;
    int status = 200;
    std::string body;
    std::string location;
    std::size_t cut = 0;    // stall, close: bytes of the body sent first
    std::size_t piece = 0;  // slow: bytes per piece
    std::chrono::milliseconds pause{0};
    std::filesystem::path file;

    // 200 with Content-Length.
    static Reply ok(std::string body);
    // 200 in chunked encoding, no Content-Length.
    static Reply without_length(std::string body);
    // 200, the body gzip-compressed with Content-Encoding: gzip.
    static Reply gzip(std::string body);
    static Reply status_only(int code);
    // 302 to `location` (a path of this server or a whole URL).
    static Reply redirect(std::string location);
    // Reads the request and never answers (until release() or the server's end).
    static Reply no_head();
    // Sends the head and the first `after` bytes of the body, then nothing more.
    static Reply stall(std::string body, std::size_t after);
    // Sends the head and the first `after` bytes of the body, then closes the connection.
    static Reply close(std::string body, std::size_t after);
    // The body in pieces of `piece` bytes with `pause` after each.
    static Reply slow(std::string body, std::size_t piece, std::chrono::milliseconds pause);
    // A file streamed from disk with Content-Length.
    static Reply from_file(std::filesystem::path path);
};

class HttpServer {
public:
    HttpServer();   // listening when constructed
    ~HttpServer();  // releases held replies, then stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port><path>"
    std::string url(std::string_view path) const;

    void on(const std::string& path, std::vector<Reply> replies);
    void on(const std::string& path, Reply reply);
    // Requests seen for `path`.
    int hits(const std::string& path) const;
    // Waits until `path` has seen `count` requests; false when `limit` passed first.
    bool wait_for_hits(const std::string& path, int count,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // A header of the last request for `path`.
    std::optional<std::string> last_header(const std::string& path, const std::string& name) const;
    // Ends every stalled or unanswered reply now.
    void release();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A port of 127.0.0.1 on which nothing listens.
int unused_port();
std::string gzip_compress(std::string_view data);

}  // namespace testsupport
