// curl.h brings winsock2.h, which must come before windows.h.
#include <curl/curl.h>
#include <windows.h>
#include <winhttp.h>

#include <string>
#include <string_view>

#include "platform/Http.hpp"
#include "platform/Win32_win.hpp"

namespace platform::http_os {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The settings hold either "host:port" for every scheme or "http=host:port;https=host:port".
std::string proxy_for_scheme(std::string_view list, std::string_view scheme) {
    std::string fallback;
    while (!list.empty()) {
        auto end = list.find_first_of("; ");
        auto entry = trim(list.substr(0, end));
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) {
            if (fallback.empty()) fallback = std::string(entry);
        } else if (entry.substr(0, eq) == scheme) {
            return std::string(entry.substr(eq + 1));
        }
    }
    return fallback;
}

// "<local>" stands for plain host names; curl's list has no such entry and takes commas.
std::string bypass_list(std::string_view list) {
    std::string out;
    while (!list.empty()) {
        auto end = list.find_first_of("; ");
        auto entry = trim(list.substr(0, end));
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (entry.empty() || entry == "<local>") continue;
        if (entry.starts_with("*.")) entry.remove_prefix(1);
        if (!out.empty()) out += ',';
        out += entry;
    }
    return out;
}

}  // namespace

std::optional<SystemProxy> system_proxy(const std::string& url) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    std::string list = win32::utf8_of(config.lpszProxy);
    std::string bypass = win32::utf8_of(config.lpszProxyBypass);
    for (auto* p : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass})
        if (p) GlobalFree(p);
    auto scheme = url.substr(0, url.find("://"));
    auto proxy = proxy_for_scheme(list, scheme);
    if (proxy.empty()) return std::nullopt;
    return SystemProxy{proxy, bypass_list(bypass)};
}

// Schannel checks revocation; when the revocation server cannot be reached the certificate
// still counts, as browsers do.
void apply_tls_settings(void* curl) {
    curl_easy_setopt(static_cast<CURL*>(curl), CURLOPT_SSL_OPTIONS,
                     static_cast<long>(CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT));
}

}  // namespace platform::http_os
