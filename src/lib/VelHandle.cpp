/*
 * Defines the destructor where the three service types are complete, as their unique_ptr members
 * require, and reads YAML files by UTF-8 name.
 */
#include "lib/VelHandle.hpp"

#include "lib/VelConsole.hpp"
#include "lib/VelFileDL.hpp"
#include "lib/VelLogger.hpp"

VelHandle::VelHandle() = default;
VelHandle::~VelHandle() = default;

platform::YamlValue VelHandle::load_data_from_yaml(const std::string& filename,
                                                   const std::optional<std::string>& label) {
    return platform::read_yaml_file(std::u8string(filename.begin(), filename.end()), label);
}
