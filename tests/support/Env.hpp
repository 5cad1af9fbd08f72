#pragma once
// The test process's own environment, changed for what a test starts or calls next.
#include <string>

namespace testsupport {

void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

}  // namespace testsupport
