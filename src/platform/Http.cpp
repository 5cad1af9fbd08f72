/*
 * Runs one blocking HTTP GET per call on a libcurl handle of its own and streams the answer to a
 * receiver. While curl works, its callbacks reach a Transfer on the stack of get; they move its
 * phase forward, note when data last came and pass on the final head and body. That phase decides
 * which header lines count, whether the idle limit applies and how a failure is classed. A
 * callback can only tell curl to abort, so the reason stays in the Transfer, and get reads it
 * before curl's result code. The URL helpers check, escape and mask addresses.
 */
#include "platform/Http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr long kReceiveBuffer = 100 * 1024;  // as the curl tool: fewer, larger reads

// The four-iterator form of equal makes texts of different length unequal. The casts matter
// because tolower is undefined for a negative char.
bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Also strips the CR LF that curl leaves on header lines, which is how header_line recognises the
// blank line ending a head.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string scheme_of(std::string_view url) {
    auto end = url.find("://");
    std::string scheme(url.substr(0, end == std::string_view::npos ? 0 : end));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

// A variable that is set but empty counts as unset.
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

bool environment_names_proxy(const std::string& scheme) {
    auto upper = scheme;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return env((scheme + "_proxy").c_str()) || env((upper + "_PROXY").c_str()) ||
           env("all_proxy") || env("ALL_PROXY");
}

// Global initialisation must happen once in the process, even when several threads construct
// clients at the same time.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer's bookkeeping, reached from libcurl's callbacks.
struct Transfer {
    // `redirect`: between a followed head and the next request, on a connection already made.
    enum class Phase { connecting, waiting_head, head, body, redirect };

    const HttpReceiver& receiver;
    HttpLimits limits;
    CURL* curl = nullptr;
    Phase phase = Phase::connecting;
    // Start of the current silence, which still_waiting measures against limits.idle. Header
    // lines, body data, a changed download count and each new request restart it.
    Clock::time_point last_data = Clock::now();
    curl_off_t last_dlnow = 0;
    bool idle_expired = false;
    bool stopped = false;
    bool head_delivered = false;
    bool location_seen = false;
    // An exception caught in a callback, kept here until curl has returned and get can rethrow it.
    std::exception_ptr failure;
    HttpResponse response;

    // Each status line starts afresh, so headers of a redirect or an interim answer never mix with
    // those of the final response.
    void new_response() {
        response = {};
        location_seen = false;
        phase = Phase::head;
    }

    // A head followed by curl (a redirect) or an interim 1xx one is not the final response.
    bool head_is_final(long status) const {
        if (status >= 100 && status < 200) return false;
        // A 3xx without a Location header gives curl nowhere to go, so it is final: a plain 304 is
        // delivered, a 302 with Location is skipped.
        return !(status >= 300 && status < 400 && location_seen);
    }

    // Hands the head to the receiver and enters the body phase. The flag is set before the
    // receiver is called, so body and get do not deliver the head again. Returns false when the
    // receiver declines the response.
    bool deliver_head() {
        head_delivered = true;
        phase = Phase::body;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        if (receiver.on_head && !receiver.on_head(response)) stopped = true;
        return !stopped;
    }

    bool end_of_head() {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (head_is_final(status)) return deliver_head();
        // After a 100 the real answer follows on the same request, so the wait for a head goes on.
        // After a followed 302 nothing counts until on_request announces the next request.
        phase = status < 200 ? Phase::waiting_head : Phase::redirect;
        return true;
    }

    bool header_line(std::string_view line) {
        last_data = Clock::now();
        if (phase == Phase::connecting || phase == Phase::redirect)
            return true;  // a proxy's answer to CONNECT
        if (line.starts_with("HTTP/")) {
            new_response();
            return true;
        }
        // The blank line closes the head; by then location_seen is settled, which head_is_final
        // relies on.
        if (trim(line).empty()) return end_of_head();
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return true;
        auto name = trim(line.substr(0, colon));
        if (iequals(name, "Location")) location_seen = true;
        response.headers.add(std::string(name), std::string(trim(line.substr(colon + 1))));
        return true;
    }

    bool body(std::string_view data) {
        last_data = Clock::now();
        // Covers body data that arrives before end_of_head has delivered a head: the receiver
        // still sees the head first.
        if (!head_delivered && !deliver_head()) return false;
        while (!data.empty()) {
            // Cuts curl's buffer so that the receiver never gets more than kMaxChunk bytes in one
            // call; the last piece may be shorter.
            auto piece = data.substr(0, HttpClient::kMaxChunk);
            data.remove_prefix(piece.size());
            if (receiver.on_chunk && !receiver.on_chunk(piece)) {
                stopped = true;
                return false;
            }
        }
        return true;
    }

    // False ends the transfer: the receiver gave up, or no byte came within the idle limit.
    bool still_waiting(curl_off_t dlnow) {
        if (receiver.cancelled && receiver.cancelled()) {
            stopped = true;
            return false;
        }
        auto now = Clock::now();
        // Compares for difference, not growth, since the count can start again from a lower value
        // with a new request.
        if (dlnow != last_dlnow) {
            last_dlnow = dlnow;
            last_data = now;
        }
        // Connecting is left out because curl's own connect timeout bounds it.
        if (phase != Phase::connecting && now - last_data > limits.idle) {
            idle_expired = true;
            return false;
        }
        return true;
    }

    // Runs `step` as a callback must: no exception may cross libcurl.
    template <class F>
    bool guarded(F&& step) {
        try {
            return step();
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    }
};

extern "C" {
// Any return value other than the number of bytes offered makes curl abort, so 0 signals a stop.
// on_body follows the same convention.
static size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    return t->guarded([&] { return t->header_line(line); }) ? size * n : 0;
}

static size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view piece(data, size * n);
    return t->guarded([&] { return t->body(piece); }) ? size * n : 0;
}

// Here the convention is reversed: 0 continues and nonzero aborts. curl also calls this while no
// data flows, which lets cancellation and the idle limit take effect on a silent connection.
static int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->guarded([&] { return t->still_waiting(dlnow); }) ? 0 : 1;
}

// Called once per request, redirect hops included, when its connection is ready.
static int on_request(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->phase = Transfer::Phase::waiting_head;
    // Time spent connecting must not count against the idle limit of the request.
    t->last_data = Clock::now();
    return CURL_PREREQFUNC_OK;
}
}

// Name lookup, connection, TLS, proxy and broken-stream errors. Timeouts are absent because
// classify handles them first.
bool is_connection_failure(CURLcode rc) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_HTTP2:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_HTTP2_STREAM:
        case CURLE_PROXY:
            return true;
        default:
            return false;
    }
}

// curl's code 28 means different things at different moments, hence the phase.
HttpFailure classify(CURLcode rc, Transfer::Phase phase, bool idle_expired) {
    using Phase = Transfer::Phase;
    // An idle expiry reaches curl as an abort by callback, so the code alone would not show it as
    // a timeout.
    bool timed_out = idle_expired || rc == CURLE_OPERATION_TIMEDOUT;
    if (timed_out)
        return phase == Phase::waiting_head || phase == Phase::head ? HttpFailure::timeout
                                                                    : HttpFailure::connecting;
    // The same code is judged by the moment: CURLE_RECV_ERROR while waiting for a head is a
    // connection failure, but in the middle of a body it is `other`.
    if (phase != Phase::body && is_connection_failure(rc)) return HttpFailure::connecting;
    return HttpFailure::other;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Order of precedence: an upper-case HTTP_PROXY when the lower-case one is unset, then whatever
// curl finds in the environment, and only then the system's settings.
void apply_proxy(CURL* curl, const std::string& url) {
    auto scheme = scheme_of(url);
    // curl reads only the lower-case http_proxy; the upper-case name is honoured as well.
    if (scheme == "http" && !env("http_proxy") && env("HTTP_PROXY")) {
        curl_easy_setopt(curl, CURLOPT_PROXY, env("HTTP_PROXY"));
        return;
    }
    if (environment_names_proxy(scheme)) return;  // curl takes it from there
    if (auto system = http_os::system_proxy(url)) {
        curl_easy_setopt(curl, CURLOPT_PROXY, system->proxy.c_str());
        if (!system->no_proxy.empty())
            curl_easy_setopt(curl, CURLOPT_NOPROXY, system->no_proxy.c_str());
    }
}

}  // namespace

void HttpHeaders::add(std::string name, std::string value) {
    headers_.emplace_back(std::move(name), std::move(value));
}

// Names match without regard to case; with repeated headers the first one added wins.
std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    for (const auto& [n, v] : headers_)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

HttpClient::HttpClient(HttpLimits limits) : limits_(limits) {
    global_init();
}

// Throws HttpError on failure, and rethrows what a receiver callback threw. `stopped` means the
// receiver ended the transfer. Each call has its own handle and Transfer, so calls share only the
// limits, which are read and not changed.
HttpOutcome HttpClient::get(const std::string& url, const HttpHeaderList& headers,
                            const HttpReceiver& receiver) const {
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) throw HttpError(HttpFailure::other, "Cannot start an HTTP transfer");
    CURL* curl = handle.get();
    Transfer t{receiver, limits_};
    t.curl = curl;

    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    for (const auto& [name, value] : headers) {
        auto line = name + ": " + value;
        // Append returns the head of the list, which is the same pointer from the second header
        // on. Ownership is released first, since reset would otherwise free the list it is being
        // given.
        header_list.reset(curl_slist_append(header_list.release(), line.c_str()));
    }
    // curl would guess "http://" for a URL without a scheme.
    if (!has_scheme(url))
        throw HttpError(HttpFailure::other,
                        "Invalid URL '" + safe_url(url) + "': No scheme supplied");
    const std::string request = encode_url(url);
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, request.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // Keeps curl from using signals for its timeouts, which would not suit a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Applies to redirect targets too, so a server cannot lead the transfer to another protocol.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits_.max_redirects);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    // Progress reports are off by default; without this on_progress would never run, and neither
    // cancellation nor the idle limit would work.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_request);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &t);
    apply_proxy(curl, url);
    http_os::apply_tls_settings(curl);

    CURLcode rc = curl_easy_perform(curl);
    // An exception or a stop shows up in curl as a mere write or abort error, so both are checked
    // before rc.
    if (t.failure) std::rethrow_exception(t.failure);
    if (t.stopped) return HttpOutcome::stopped;
    if (rc == CURLE_OK) {
        // A transfer can end well with no head handed out yet; the receiver gets it now and may
        // still decline.
        if (!t.head_delivered && !t.deliver_head()) return HttpOutcome::stopped;
        return HttpOutcome::complete;
    }
    std::string description = error[0] ? error : curl_easy_strerror(rc);
    if (t.idle_expired)
        description = fmt::format("Operation timed out: nothing received for {} milliseconds",
                                  limits_.idle.count());
    throw HttpError(classify(rc, t.phase, t.idle_expired), description);
}

std::string safe_url(std::string_view url) {
    auto start = url.find("://");
    if (start == std::string_view::npos) return std::string(url);
    start += 3;
    auto end = url.find_first_of("/?#", start);
    auto authority = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    auto colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, start + colon + 1));
    out += "***";
    out += url.substr(start + at);
    return out;
}

bool has_scheme(std::string_view url) {
    auto end = url.find("://");
    if (end == 0 || end == std::string_view::npos) return false;
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(end), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// Escapes what a URL may not hold and leaves existing escapes alone: "a b%20c" becomes
// "a%20b%20c", while the stray sign in "100%" becomes "%25". Bytes from 0x80 up are escaped one by
// one, so UTF-8 "é" gives "%C3%A9".
std::string encode_url(std::string_view url) {
    static constexpr std::string_view kept = "-._~:/?#[]@!$&'()*+,;=";
    static const char* const hex = "0123456789ABCDEF";
    auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    out.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        const bool escape =
            c == '%' && i + 2 < url.size() && is_hex(url[i + 1]) && is_hex(url[i + 2]);
        if ((c < 0x80 && std::isalnum(c)) || kept.find(static_cast<char>(c)) != kept.npos || escape) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace platform
