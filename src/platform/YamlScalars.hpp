#pragma once
// Inside platform/Yaml: the YAML 1.1 resolver of plain scalars and the building of a scalar's
// value from its text and standard type.
#include <stdexcept>
#include <string>

#include "platform/Yaml.hpp"

namespace platform::yaml_scalars {

// A scalar whose text does not fit its type.
struct BadScalar : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The short name of the standard type ("int", "str") that a plain scalar resolves to, tried in
// the classic loaders' order: bool, float, int, merge, null, timestamp, else str.
std::string implicit_type(const std::string& plain);

// The value of a scalar of the standard type `type` (a short name); fails with BadScalar.
YamlValue scalar_value(const std::string& type, const std::string& text);

}  // namespace platform::yaml_scalars
