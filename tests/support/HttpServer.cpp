/*
 * Serves scripted replies over a real socket, including broken and delayed ones. The static
 * functions of Reply describe an answer, on() stores a list of them under a path, and a request
 * goes through take(), which picks the reply, to answer(), which turns its kind into a response.
 * Requests run on the server's own threads, so the routes, the release counter and the closing
 * flag are shared under one mutex. Two condition variables carry events: one wakes held replies on
 * release() or shutdown, the other wakes tests that wait for a hit.
 */
#include "support/HttpServer.hpp"

#include <httplib.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testsupport {

Reply Reply::ok(std::string body) {
    Reply r;
    r.body = std::move(body);
    return r;
}

Reply Reply::without_length(std::string body) {
    Reply r = ok(std::move(body));
    r.kind = Kind::without_length;
    return r;
}

Reply Reply::gzip(std::string body) {
    Reply r = ok(std::move(body));
    r.kind = Kind::gzip;
    return r;
}

// The body names the code, so 503 sends the text "Status 503".
Reply Reply::status_only(int code) {
    Reply r = ok("Status " + std::to_string(code));
    r.kind = Kind::status;
    r.status = code;
    return r;
}

Reply Reply::redirect(std::string location) {
    Reply r;
    r.kind = Kind::redirect;
    r.status = 302;
    r.location = std::move(location);
    return r;
}

Reply Reply::no_head() {
    Reply r;
    r.kind = Kind::no_head;
    return r;
}

Reply Reply::stall(std::string body, std::size_t after) {
    Reply r = ok(std::move(body));
    r.kind = Kind::stall;
    r.cut = after;
    return r;
}

// Shares the stall setup, since answer_partial() serves both kinds and they differ only in what
// follows the cut.
Reply Reply::close(std::string body, std::size_t after) {
    Reply r = stall(std::move(body), after);
    r.kind = Kind::close;
    return r;
}

Reply Reply::slow(std::string body, std::size_t piece, std::chrono::milliseconds pause) {
    Reply r = ok(std::move(body));
    r.kind = Kind::slow;
    r.piece = piece;
    r.pause = pause;
    return r;
}

Reply Reply::from_file(std::filesystem::path path) {
    Reply r;
    r.kind = Kind::file;
    r.file = std::move(path);
    return r;
}

std::string gzip_compress(std::string_view data) {
    z_stream z{};
    // In zlib, adding 16 to the window bits of 15 asks for a gzip header and trailer instead of
    // the zlib ones.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the largest size the result can have, so a single deflate call with
    // Z_FINISH is enough and no output loop is needed.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Checked after deflateEnd, so the stream's memory is released on failure too.
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

namespace {
constexpr const char* kBinary = "application/octet-stream";
constexpr std::size_t kFilePiece = 64 * 1024;

struct Route {
    std::vector<Reply> replies;
    int hits = 0;
    httplib::Headers last_headers;
};
}  // namespace

struct HttpServer::Impl {
    httplib::Server server;
    int port = 0;
    std::thread listener;
    std::atomic<bool> ended{false};

    // Guards generation, closing and routes. The ended flag is atomic because the constructor
    // polls it without this lock.
    mutable std::mutex m;
    std::condition_variable released_cv;
    std::condition_variable hit_cv;
    std::uint64_t generation = 0;  // advanced by release()
    bool closing = false;
    std::map<std::string, Route> routes;

    // Holds a reply until release() or the server's end; false when that came first.
    bool hold(std::chrono::milliseconds limit = std::chrono::hours(1)) {
        std::unique_lock lock(m);
        // Remembering the count at entry makes a release end just the replies that are waiting
        // now. One that starts to wait later takes the new count as its start and needs another
        // release.
        auto seen = generation;
        return !released_cv.wait_for(lock, limit, [&] { return closing || generation != seen; });
    }

    // Counts the request and hands out a copy of the reply, so the lock is free while the reply is
    // sent and a later on() cannot change it midway. An unknown path is neither counted nor
    // remembered.
    std::optional<Reply> take(const httplib::Request& req) {
        std::lock_guard lock(m);
        auto it = routes.find(req.path);
        if (it == routes.end()) return std::nullopt;
        auto& route = it->second;
        route.last_headers = req.headers;
        // With two replies, hits of 0, 1 and 2 give the indexes 0, 1 and 1, so the last reply
        // repeats. The list must not be empty or the subtraction would wrap; on() refuses such a
        // list.
        auto index =
            std::min<std::size_t>(static_cast<std::size_t>(route.hits), route.replies.size() - 1);
        ++route.hits;
        // Waiters wake before the reply goes out, so a test can wait for the hit of a reply that
        // is being held and then release it.
        hit_cv.notify_all();
        return route.replies[index];
    }

    void answer(const httplib::Request& req, httplib::Response& res);
    void answer_partial(const Reply& r, httplib::Response& res);
    void answer_slow(const Reply& r, httplib::Response& res);
    void answer_file(const Reply& r, httplib::Response& res);
};

// Runs on a server thread, once per request. The simple kinds set their whole content here; the
// others install a provider that the library calls after this method has returned.
void HttpServer::Impl::answer(const httplib::Request& req, httplib::Response& res) {
    auto reply = take(req);
    if (!reply) {
        res.status = 404;
        res.set_content("Not Found", kBinary);
        return;
    }
    const Reply& r = *reply;
    res.status = r.status;
    switch (r.kind) {
        case Reply::Kind::body:
        case Reply::Kind::status:
            res.set_content(r.body, kBinary);
            break;
        case Reply::Kind::without_length: {
            // Shared ownership keeps the text alive for the provider, which outlives the local
            // reply.
            auto body = std::make_shared<std::string>(r.body);
            res.set_chunked_content_provider(
                kBinary, [body](std::size_t offset, httplib::DataSink& sink) {
                    // A body of 10000 bytes goes out as 4096, 4096 and 1808 bytes, and the next
                    // call, with the offset at the end, finishes the chunked reply.
                    if (offset < body->size())
                        sink.write(body->data() + offset,
                                   std::min<std::size_t>(4096, body->size() - offset));
                    else
                        sink.done();
                    return true;
                });
            break;
        }
        case Reply::Kind::gzip:
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzip_compress(r.body), kBinary);
            break;
        case Reply::Kind::redirect:
            // A path of this server gets its address and port put in front; a whole URL is passed
            // on unchanged.
            res.set_redirect(r.location.starts_with("/")
                                 ? "http://127.0.0.1:" + std::to_string(port) + r.location
                                 : r.location,
                             r.status);
            break;
        case Reply::Kind::no_head:
            // Blocks before the response is returned to the library, so the client does not even
            // get a status line until the hold ends.
            hold();
            res.set_content("late", kBinary);
            break;
        case Reply::Kind::stall:
        case Reply::Kind::close:
            answer_partial(r, res);
            break;
        case Reply::Kind::slow:
            answer_slow(r, res);
            break;
        case Reply::Kind::file:
            answer_file(r, res);
            break;
    }
}

// Announces the full length but delivers just the part before the cut, so the client can tell that
// the body is incomplete.
void HttpServer::Impl::answer_partial(const Reply& r, httplib::Response& res) {
    auto body = std::make_shared<std::string>(r.body);
    bool stall = r.kind == Reply::Kind::stall;
    // Limited to the body's size, so the write below stays inside the text.
    std::size_t cut = std::min(r.cut, r.body.size());
    res.set_content_provider(
        body->size(), kBinary,
        [this, body, cut, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // For a body of 10 bytes cut at 4, the first call sends 4 bytes and the second, at
            // offset 4, goes on to the stall or the close.
            if (offset < cut) return sink.write(body->data() + offset, cut - offset);
            if (stall) hold();
            return false;  // the connection closes with the body unfinished
        });
}

void HttpServer::Impl::answer_slow(const Reply& r, httplib::Response& res) {
    auto body = std::make_shared<std::string>(r.body);
    // At least one byte per piece, since with 0 the offset would not advance and the body would
    // not end.
    std::size_t piece = std::max<std::size_t>(r.piece, 1);
    auto pause = r.pause;
    res.set_content_provider(
        body->size(), kBinary,
        [this, body, piece, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // The last piece may be shorter: 10 bytes in pieces of 4 go out as 4, 4 and 2.
            std::size_t n = std::min(piece, body->size() - offset);
            if (!sink.write(body->data() + offset, n)) return false;
            hold(pause);  // a release only cuts the pause short
            return true;
        });
}

void HttpServer::Impl::answer_file(const Reply& r, httplib::Response& res) {
    // The open stream is shared with the provider, which reads the file piece by piece instead of
    // loading it whole.
    auto in = std::make_shared<std::ifstream>(r.file, std::ios::binary);
    if (!*in) {
        res.status = 404;
        return;
    }
    auto size = static_cast<std::size_t>(std::filesystem::file_size(r.file));
    res.set_content_provider(
        size, kBinary, [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // At most 64 KiB per call, so 150000 bytes take pieces of 65536, 65536 and 18928.
            std::string buf(std::min(length, kFilePiece), '\0');
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
            // Reading nothing, as when the file has become shorter than announced, returns false
            // and ends the transfer.
            return in->gcount() > 0 &&
                   sink.write(buf.data(), static_cast<std::size_t>(in->gcount()));
        });
}

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
    auto& s = impl_->server;
    s.Get(".*",
          [this](const httplib::Request& req, httplib::Response& res) { impl_->answer(req, res); });
    // Binding comes before the thread starts, so the port is known to the caller and a failure can
    // be thrown from here.
    impl_->port = s.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
    impl_->listener = std::thread([this] {
        impl_->server.listen_after_bind();
        // Set when listening returns, so the constructor's loop also ends if the server stops
        // without having been seen running.
        impl_->ended = true;
    });
    // stop() only ends a server that runs, so the destructor needs it running.
    while (!s.is_running() && !impl_->ended) std::this_thread::yield();
}

// Held replies are let go before the join; otherwise a worker could stay in hold() for up to an
// hour and keep the listener from ending.
HttpServer::~HttpServer() {
    {
        std::lock_guard lock(impl_->m);
        impl_->closing = true;
    }
    impl_->released_cv.notify_all();
    impl_->server.stop();
    impl_->listener.join();
}

int HttpServer::port() const {
    return impl_->port;
}

std::string HttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

// Replaces the whole route, so setting a path again also resets its hit count and last headers to
// a fresh start.
void HttpServer::on(const std::string& path, std::vector<Reply> replies) {
    if (replies.empty()) throw std::invalid_argument("test server: a route needs a reply");
    std::lock_guard lock(impl_->m);
    impl_->routes[path] = Route{std::move(replies)};
}

void HttpServer::on(const std::string& path, Reply reply) {
    on(path, std::vector<Reply>{std::move(reply)});
}

int HttpServer::hits(const std::string& path) const {
    std::lock_guard lock(impl_->m);
    auto it = impl_->routes.find(path);
    return it == impl_->routes.end() ? 0 : it->second.hits;
}

// The count runs from the route's last on() and includes hits from before this call. A path
// without a route waits out the limit.
bool HttpServer::wait_for_hits(const std::string& path, int count,
                               std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->m);
    return impl_->hit_cv.wait_for(lock, limit, [&] {
        auto it = impl_->routes.find(path);
        return it != impl_->routes.end() && it->second.hits >= count;
    });
}

// The result is empty when the path has no route, has had no request yet, or its last request
// lacked the header. The library compares header names without regard to case.
std::optional<std::string> HttpServer::last_header(const std::string& path,
                                                   const std::string& name) const {
    std::lock_guard lock(impl_->m);
    auto it = impl_->routes.find(path);
    if (it == impl_->routes.end()) return std::nullopt;
    auto h = it->second.last_headers.find(name);
    if (h == it->second.last_headers.end()) return std::nullopt;
    return h->second;
}

void HttpServer::release() {
    {
        std::lock_guard lock(impl_->m);
        // Changed under the lock, so a reply that is just about to wait cannot miss the wake-up.
        ++impl_->generation;
    }
    impl_->released_cv.notify_all();
}

// The system picks a free port for the probe, and the probe's destructor gives it up again before
// the caller gets the number.
int unused_port() {
    HttpServer probe;
    return probe.port();
}

}  // namespace testsupport
