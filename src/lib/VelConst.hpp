#pragma once
// Constants shared by the core services and the toolchain management.
#include <string_view>

struct VelConst {
    VelConst() = delete;

    // Polls of the process list, and seconds between them, while waiting for a program to end.
    static constexpr int EXEC_WAIT_INT = 10;
    static constexpr std::string_view INS_PXD_FILE_NAME = "InstPXD.exe";
    static constexpr std::string_view RM_PXD_FILE_NAME = "RmvPXD.exe";
    static constexpr std::string_view INS_PXD_LOG_FILE_NAME = "vel_devs_i.log";
    static constexpr std::string_view RM_PXD_LOG_FILE_NAME = "vel_devs_r.log";
};
