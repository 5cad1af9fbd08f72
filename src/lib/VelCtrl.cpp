#include "lib/VelCtrl.hpp"

#include <cctype>
#include <exception>
#include <stdexcept>

#include "lib/VelCtrlFiles.hpp"
#include "lib/VelEnv.hpp"
#include "lib/VelFileDL.hpp"
#include "lib/VelHandle.hpp"
#include "lib/VelLogger.hpp"
#include "lib/VelXMLSetting.hpp"
#include "platform/Http.hpp"
#include "platform/Paths.hpp"

namespace {

template <class Service>
Service& service(const std::unique_ptr<Service>& held, const char* name) {
    if (!held) throw std::invalid_argument(std::string("VelCtrl needs the handle's ") + name);
    return *held;
}

// `name_format` with every {version} field filled in; "{{" and "}}" stand for one brace. None
// for any other field and for an unpaired brace.
std::optional<std::string> fill_name_format(const std::string& name_format,
                                            const std::string& version) {
    static const std::string field = "{version}";
    std::string name;
    for (std::size_t i = 0; i < name_format.size();) {
        if (name_format.compare(i, field.size(), field) == 0) {
            name += version;
            i += field.size();
        } else if (name_format.compare(i, 2, "{{") == 0 || name_format.compare(i, 2, "}}") == 0) {
            name += name_format[i];
            i += 2;
        } else if (name_format[i] == '{' || name_format[i] == '}') {
            return std::nullopt;
        } else {
            name += name_format[i++];
        }
    }
    return name;
}

// The archive name becomes a path that is removed, written and unpacked, and both the user's
// version text and the server settings put text into it: it must name an entry directly inside
// the download folder. So it holds no separator and no drive, is not rooted, and is not a
// parent or the folder itself: Windows drops trailing dots and blanks, so "..", "." or " "
// would name one of those. Dots inside a name ("tc_1..2.zip") are harmless.
bool names_entry_inside(const std::string& name) {
    if (name.find_first_of("/\\") != std::string::npos) return false;
    if (name.find_last_not_of(". ") == std::string::npos) return false;
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       std::isalpha(static_cast<unsigned char>(name[0]));
    if (drive) return false;
    std::filesystem::path p = platform::utf8_path(name);
    return !p.has_root_path() && !p.is_absolute();
}

// The base URL and URL path that every download URL starts with; none, with a line, when the
// settings give no base URL (no OS element, or no BaseUrl).
std::optional<std::string> url_front(const VelCtrl& ctrl) {
    const VelCtrl::ServerSetting& s = ctrl.dict_server;
    if (!s.base_url) {
        ctrl.vel_log.print_log("No download location in the server settings " + ctrl.server_path);
        return std::nullopt;
    }
    return *s.base_url + s.url_path.value_or("");
}

std::optional<std::string> archive_name(const VelCtrl& ctrl, const std::string& velsky_ver) {
    const std::string name_format = ctrl.dict_server.name_format.value_or("");
    std::optional<std::string> name = fill_name_format(name_format, velsky_ver);
    if (!name) {
        ctrl.vel_log.print_log("Unsupported archive name format \"" + name_format + "\"");
    } else if (!names_entry_inside(*name)) {
        ctrl.vel_log.print_log("Refused archive name \"" + *name +
                               "\": it must name a file inside " + ctrl.download_path);
        name.reset();
    }
    return name;
}

// Removes the earlier copy at `target`, then downloads `url` into it.
bool fetch(const VelCtrl& ctrl, const std::string& url, const std::string& target) {
    std::string reason;
    if (!velctrl_files::remove_file(target, reason)) {
        ctrl.vel_log.print_log("Cannot remove " + target + ": " + reason);
        return false;
    }
    std::optional<std::string> written = ctrl.vel_dl.download(url, target);
    if (written && velctrl_files::is_file(*written)) return true;
    // A password in the settings' URL stays out of the log.
    ctrl.vel_log.print_log("Download from " + platform::safe_url(url) + " Failed");
    return false;
}

}  // namespace

VelCtrl::VelCtrl(VelHandle& handle, const VelEnv& dict_env) : VelCtrl(handle, dict_env, Limits{}) {}

VelCtrl::VelCtrl(VelHandle& handle, const VelEnv& dict_env, Limits limits)
    : handle(handle),
      os_type(dict_env.text("OS_TYPE")),
      download_path(dict_env.text("DOWNLOAD_PATH")),
      toolchain_path(dict_env.text("TOOLCHAIN_PATH")),
      server_path(dict_env.text("SERVER_SETTING_PATH")),
      git_exe_path(dict_env.text("GIT_EXEC_PATH")),
      git_template_dir(dict_env.text("GIT_TEMPLATE_DIR")),
      path(dict_env.text("PATH")),
      python_home(dict_env.text("PYTHONHOME")),
      python_path(dict_env.text("PYTHONPATH")),
      zephyr_sdk_path(dict_env.text("ZEPHYR_SDK_INSTALL_DIR")),
      driver_path(dict_env.path("DRIVER_PATH")),
      debug_mode(dict_env.flag("DEBUG")),
      info_file(dict_env.text("INFO_FILE")),
      info_file_path(platform::join_path(download_path, info_file)),
      vel_log(service(handle.vel_log, "vel_log")),
      vel_dl(service(handle.vel_download, "vel_download")),
      vel_console(service(handle.vel_console, "vel_console")),
      dict_server(get_server_setting()),
      limits_(limits) {
    // An install that a killed process left half done is cleared before anything looks.
    if (!toolchain_path.empty()) vel_dl.clear_staging(toolchain_path);
}

VelCtrl::ServerSetting VelCtrl::get_server_setting() const {
    ServerSetting s;
    if (!velctrl_files::exists(server_path)) return s;
    std::optional<VelXMLSetting> xml;
    try {
        xml.emplace(server_path);
    } catch (const std::exception& e) {
        // Unreadable settings give no download location, as missing ones do; this line says why.
        vel_log.print_log("Cannot read the server settings " + server_path + ": " + e.what());
        return s;
    }
    s.toolchain_list = xml->get_all_tag_name("Toolchain/OS");
    if (s.toolchain_list->empty()) return s;
    try {
        s.base_url = xml->get_value("BaseUrl");
    } catch (const VelXMLPathError&) {
        // No BaseUrl element: no base URL, as for one without text.
    }
    s.url_path = xml->get_tag_value("Toolchain/OS", os_type, "UrlPath");
    s.ins_path = xml->get_tag_value("Toolchain/OS", os_type, "InstallPath");
    s.name_format = xml->get_tag_value("Toolchain/OS", os_type, "ZipNameFormat");
    return s;
}

bool VelCtrl::download_info_file() {
    if (dict_server.empty()) return false;
    std::optional<std::string> front = url_front(*this);
    if (!front) return false;
    return fetch(*this, *front + info_file, info_file_path);
}

bool VelCtrl::download_toolchain(const std::string& velsky_ver) {
    if (dict_server.empty()) return false;
    std::optional<std::string> front = url_front(*this);
    if (!front) return false;
    std::optional<std::string> zip_name = archive_name(*this, velsky_ver);
    if (!zip_name) return false;
    return fetch(*this, *front + *zip_name, platform::join_path(download_path, *zip_name));
}

bool VelCtrl::install_toolchain(const std::string& velsky_ver) {
    if (dict_server.empty()) return false;
    std::optional<std::string> zip_name = archive_name(*this, velsky_ver);
    if (!zip_name) return false;
    const std::string zip_file_path = platform::join_path(download_path, *zip_name);
    if (!velctrl_files::exists(zip_file_path)) {
        vel_log.print_log(zip_file_path + " not exist.");
        return false;
    }
    if (vel_dl.extract_file(zip_file_path, toolchain_path)) return true;
    vel_log.print_log("Unzip " + zip_file_path + " Failed");
    return false;
}
