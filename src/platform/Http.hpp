#pragma once
// An HTTP client for one streaming GET at a time per object: redirects followed, certificates
// verified, proxies from the environment (or the system's settings), compressed bodies decoded,
// no retries. The body reaches the receiver in pieces of at most kMaxChunk bytes.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// How a transfer failed, as a caller tells failures apart.
enum class HttpFailure {
    connecting,  // the server could not be reached, the connection broke before the response,
                 // or the body stalled
    timeout,     // connected, but no response head in time
    other,       // a bad URL, too many redirects, a body that broke off or cannot be decoded
};

class HttpError : public std::runtime_error {
public:
    HttpError(HttpFailure kind, const std::string& description)
        : std::runtime_error(description), kind_(kind) {}
    HttpFailure kind() const { return kind_; }

private:
    HttpFailure kind_;
};

struct HttpLimits {
    std::chrono::milliseconds connect{30'000};
    // The longest wait for data: for the response head, then for every piece of the body.
    std::chrono::milliseconds idle{30'000};
    long max_redirects = 30;
};

using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

// Response headers in arrival order; names are compared without regard to case.
class HttpHeaders {
public:
    void add(std::string name, std::string value);
    std::optional<std::string> get(std::string_view name) const;
    const HttpHeaderList& all() const { return headers_; }

private:
    HttpHeaderList headers_;
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;
};

// What the caller does with the final response. Each member may be left empty.
struct HttpReceiver {
    // Called once, before any body; false ends the transfer without reading the body.
    std::function<bool(const HttpResponse&)> on_head;
    // A piece of the decoded body, never empty; false ends the transfer.
    std::function<bool(std::string_view)> on_chunk;
    // Asked while the transfer waits for data; true ends the transfer.
    std::function<bool()> cancelled;
};

enum class HttpOutcome { complete, stopped };

class HttpClient {
public:
    static constexpr std::size_t kMaxChunk = 1024;

    explicit HttpClient(HttpLimits limits = {});

    // Throws HttpError when the transfer fails; an exception thrown by the receiver ends the
    // transfer and passes through unchanged. `stopped` when the receiver ended it.
    HttpOutcome get(const std::string& url, const HttpHeaderList& headers,
                    const HttpReceiver& receiver) const;

private:
    HttpLimits limits_;
};

// The URL with the password of its user information masked, for messages.
std::string safe_url(std::string_view url);

// The URL as it is requested: every character that a URL cannot carry (a blank, a brace, a
// non-ASCII byte) percent-encoded, as common HTTP clients do; the reserved characters and an
// existing "%XX" are kept, a "%" without two hexadecimal digits becomes "%25".
std::string encode_url(std::string_view url);
// Whether the URL starts with a scheme ("http://"); a URL without one is malformed.
bool has_scheme(std::string_view url);

namespace http_os {
struct SystemProxy {
    std::string proxy;     // "host:port"
    std::string no_proxy;  // comma-separated hosts reached directly ("" for none)
};
// The proxy that the system's own settings name for `url` (used when the environment names none).
std::optional<SystemProxy> system_proxy(const std::string& url);
// Certificate store settings of the platform's TLS back end (a CURL* handle).
void apply_tls_settings(void* curl);
}  // namespace http_os

}  // namespace platform
