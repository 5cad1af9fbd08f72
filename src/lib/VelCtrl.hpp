#pragma once
// The toolchain manager: the server settings, the download and installation of toolchain
// bundles, the installed and offered versions, the launch of a configured shell, and the PXD
// driver programs. Every field is set once by the constructor and never changes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VelHandle;
class VelEnv;
class VelLogger;
class VelFileDL;
class VelConsole;

// The tool's own version when the program folder holds no version.txt.
inline constexpr std::string_view TOOL_VERSION = "1.0.0.0.0";

class VelCtrl {
public:
    // The server settings as read at construction. Empty without a readable settings file; only
    // `toolchain_list` when the file names no OS element; otherwise every entry is set, and
    // `base_url` is none when the file has no BaseUrl element or one without text.
    struct ServerSetting {
        std::optional<std::vector<std::optional<std::string>>> toolchain_list;
        std::optional<std::string> base_url;
        std::optional<std::string> url_path;
        std::optional<std::string> ins_path;
        std::optional<std::string> name_format;

        bool empty() const { return !toolchain_list.has_value(); }
    };

    struct Limits {
        double driver_timeout = 10;  // seconds allowed to a driver program
    };

    // `handle` must already hold its logger, command runner and downloader; `dict_env` must hold
    // all thirteen entries (VelConfigError otherwise).
    VelCtrl(VelHandle& handle, const VelEnv& dict_env);
    VelCtrl(VelHandle& handle, const VelEnv& dict_env, Limits limits);
    VelCtrl(const VelCtrl&) = delete;
    VelCtrl& operator=(const VelCtrl&) = delete;

    ServerSetting get_server_setting() const;
    // Opens a shell set up for the installed version `velsky_ver`: in a new console window, or
    // in this console and waited for when `no_popup` is set; `cmd_file` adds its lines as
    // commands. False only when the version folder is missing.
    bool launch_toolchain(const std::string& velsky_ver, const std::string& cmd_file = "",
                          bool no_popup = false);
    // Unpacks the already downloaded archive of `velsky_ver` into the toolchain folder.
    bool install_toolchain(const std::string& velsky_ver);

    // The installed versions: the qualifying folder names of the toolchain folder, unsorted.
    std::vector<std::string> get_cur_toolchain_version() const;
    // The versions that the information file offers, in its order.
    std::vector<std::string> get_sup_toolchain_version() const;
    // The text of version.txt in the program folder, or TOOL_VERSION.
    std::string get_tool_version() const;
    bool toolchain_exist(const std::string& velsky_ver) const;
    // Whether the information file names a newer tool version for this system than ours.
    bool newest_version_exist() const;

    bool download_info_file();
    bool download_toolchain(const std::string& velsky_ver);

    // Each answers its path when something is there, none otherwise; nothing is cached.
    std::optional<std::string> get_uninstall_pxd_file_path() const;
    std::optional<std::string> get_install_pxd_file_path() const;
    std::optional<std::string> get_uninstall_pxd_log_file_path() const;
    std::optional<std::string> get_install_pxd_log_file_path() const;
    bool install_pxd();
    bool uninstall_pxd();

    VelHandle& handle;
    const std::string os_type;
    const std::string download_path;
    const std::string toolchain_path;
    const std::string server_path;
    const std::string git_exe_path;
    const std::string git_template_dir;
    const std::string path;
    const std::string python_home;
    const std::string python_path;
    const std::string zephyr_sdk_path;
    const std::filesystem::path driver_path;
    const bool debug_mode;
    const std::string info_file;
    const std::string info_file_path;
    VelLogger& vel_log;
    VelFileDL& vel_dl;
    VelConsole& vel_console;
    const ServerSetting dict_server;

private:
    const Limits limits_;
};
