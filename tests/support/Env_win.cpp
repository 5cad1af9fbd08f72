#include <windows.h>

#include <cstdlib>

#include "support/Env.hpp"

namespace testsupport {

// Both the C runtime's copy (getenv) and the process's block (GetEnvironmentVariable, children).
void set_env(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());
    ::SetEnvironmentVariableA(name.c_str(), value.c_str());
}

void unset_env(const std::string& name) {
    ::_putenv_s(name.c_str(), "");
    ::SetEnvironmentVariableA(name.c_str(), nullptr);
}

}  // namespace testsupport
