#pragma once
// What the services receive as their `handle`: the shell context's services, which each service
// copies at its own construction. The shell context is the one implementation; tests make their
// own.
#include <memory>

class VelLogger;
class VelConsole;
class VelFileDL;

class VelHandle {
public:
    VelHandle();
    virtual ~VelHandle();
    VelHandle(const VelHandle&) = delete;
    VelHandle& operator=(const VelHandle&) = delete;

    std::unique_ptr<VelLogger> vel_log;
    std::unique_ptr<VelConsole> vel_console;
    std::unique_ptr<VelFileDL> vel_download;
};
