#include "platform/Http.hpp"

namespace platform::http_os {

// POSIX systems keep their proxy settings in the environment only.
std::optional<SystemProxy> system_proxy(const std::string&) {
    return std::nullopt;
}

// libcurl's own build already points at the system's certificate store.
void apply_tls_settings(void*) {}

}  // namespace platform::http_os
