#pragma once
// What the services receive as their `handle`: the shell context's services, which each service
// copies at its own construction. The shell context is the one implementation; tests make their
// own.
#include <memory>
#include <optional>
#include <string>

#include "platform/Yaml.hpp"

class VelLogger;
class VelConsole;
class VelFileDL;

class VelHandle {
public:
    VelHandle();
    virtual ~VelHandle();
    VelHandle(const VelHandle&) = delete;
    VelHandle& operator=(const VelHandle&) = delete;

    // The document of the YAML file `filename`, or its top-level entry `label` when one is given
    // and not empty; fails with platform::YamlError. The shell context is the loader of record.
    virtual platform::YamlValue load_data_from_yaml(
        const std::string& filename, const std::optional<std::string>& label = std::nullopt);

    std::unique_ptr<VelLogger> vel_log;
    std::unique_ptr<VelConsole> vel_console;
    std::unique_ptr<VelFileDL> vel_download;
};
