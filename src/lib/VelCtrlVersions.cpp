// The installed, offered and own versions, and the update comparison.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "lib/VelCtrl.hpp"
#include "lib/VelCtrlFiles.hpp"
#include "lib/VelHandle.hpp"
#include "lib/VelLogger.hpp"
#include "platform/Paths.hpp"
#include "platform/Regex.hpp"
#include "platform/WhiteSpace.hpp"
#include "platform/Yaml.hpp"

namespace {

bool is_installed_version_name(const std::string& name) {
    static const platform::Regex pattern(R"(^\w+\.\w+\.\w+$)");
    return pattern.search(name);
}

// The entry `label` of the information file as a sequence of mappings; none, with one line
// saying why, when the file cannot be read or the entry has another shape.
std::optional<std::vector<platform::YamlMapping>> info_entry(const VelCtrl& ctrl,
                                                             const std::string& label) {
    platform::YamlValue entry;
    try {
        entry = ctrl.handle.load_data_from_yaml(ctrl.info_file_path, label);
    } catch (const std::exception& e) {
        ctrl.vel_log.print_log("Cannot read " + label + " from " + ctrl.info_file_path + ": " +
                               e.what());
        return std::nullopt;
    }
    // Logs the line and gives the empty result in one step, so both shape checks below can return
    // it directly.
    const auto bad_shape = [&] {
        ctrl.vel_log.print_log(label + " in " + ctrl.info_file_path +
                               " is not a sequence of mappings");
        return std::nullopt;
    };
    if (!entry.is_sequence()) return bad_shape();
    std::vector<platform::YamlMapping> mappings;
    for (const platform::YamlValue& item : entry.as_sequence()) {
        // One item of another kind rejects the whole entry; the mappings gathered so far are
        // dropped, not returned in part.
        if (!item.is_mapping()) return bad_shape();
        mappings.push_back(item.as_mapping());
    }
    return mappings;
}

// The server's newest tool version for this system; none, with one line, when there is none.
std::optional<std::string> newest_tool_version(const VelCtrl& ctrl) {
    std::optional<std::vector<platform::YamlMapping>> tool_ver = info_entry(ctrl, "tool_ver");
    if (!tool_ver) return std::nullopt;
    // The first mapping that has this system's key decides. A value there that is not a text ends
    // the search, even if a later mapping has a usable one.
    for (const platform::YamlMapping& mapping : *tool_ver) {
        const platform::YamlValue* value = mapping.find(ctrl.os_type);
        if (!value) continue;
        if (value->is_text()) return value->as_text();
        ctrl.vel_log.print_log("The tool version for " + ctrl.os_type + " in " +
                               ctrl.info_file_path + " is not a text: " + value->repr());
        return std::nullopt;
    }
    ctrl.vel_log.print_log("No tool version for " + ctrl.os_type + " in " + ctrl.info_file_path);
    return std::nullopt;
}

// The parts of a version as decimal integers without leading zeros, kept as digit texts so
// that no part is too long to compare; none when a part is not a decimal integer.
std::optional<std::vector<std::string>> version_parts(const std::string& version) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        // npos becomes the text's size, so the last part is cut like the others and `dot ==
        // version.size()` marks the end.
        const std::size_t dot = std::min(version.find('.', start), version.size());
        std::string part = version.substr(start, dot - start);
        // An empty part is refused too, so "", "1..2" and "1.2." all give none, as does "1.2-rc".
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        // "007" becomes "7". For "000" the search gives npos and the limit of size - 1 leaves one
        // digit, "0". compare_versions depends on this form.
        part.erase(0, std::min(part.find_first_not_of('0'), part.size() - 1));
        parts.push_back(part);
        if (dot == version.size()) return parts;
        start = dot + 1;
    }
}

// Negative, zero or positive as `a` is older than, equal to or newer than `b`; the shorter
// one counts as padded with zeros.
int compare_versions(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        // With a literal as the other choice, the expression yields a temporary string, which the
        // const reference keeps alive for this pass of the loop.
        const std::string& x = i < a.size() ? a[i] : "0";
        const std::string& y = i < b.size() ? b[i] : "0";
        // Without leading zeros the longer digit text is the larger number, so "9" is older than
        // "10"; texts of equal length compare digit by digit. For 1.0 against 1.0.1 the third pass
        // compares "0" with "1" and gives a negative result.
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        if (int c = x.compare(y); c != 0) return c;
    }
    return 0;
}

// The version in a version file: without the byte-order mark that Windows editors write, and
// without white space at both ends.
std::string version_of(std::string_view content) {
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    return std::string(platform::strip_white_space(content));
}

}  // namespace

std::vector<std::string> VelCtrl::get_cur_toolchain_version() const {
    std::vector<std::string> versions;
    std::error_code ec;
    std::filesystem::directory_iterator listing(platform::utf8_path(toolchain_path), ec);
    // A missing or unreadable toolchain folder holds no installed version.
    if (ec) return versions;
    for (const std::filesystem::directory_entry& entry : listing) {
        const std::string name = platform::path_utf8(entry.path().filename());
        // is_folder follows links, so a link to a folder counts as an installed version if its
        // name qualifies.
        if (velctrl_files::is_folder(platform::join_path(toolchain_path, name)) &&
            is_installed_version_name(name)) {
            versions.push_back(name);
        }
    }
    return versions;
}

std::vector<std::string> VelCtrl::get_sup_toolchain_version() const {
    if (!velctrl_files::exists(info_file_path)) {
        vel_log.print_log(info_file_path + " not exist.");
        return {};
    }
    std::optional<std::vector<platform::YamlMapping>> toolchain_ver =
        info_entry(*this, "toolchain_ver");
    if (!toolchain_ver) return {};
    std::vector<std::string> versions;
    for (const platform::YamlMapping& mapping : *toolchain_ver) {
        // The versions are the keys of the mappings; the values are not used. A mapping with
        // several keys adds each of them, and repeated versions are kept.
        for (const auto& [key, value] : mapping) versions.push_back(key.to_text());
    }
    return versions;
}

std::string VelCtrl::get_tool_version() const {
    const std::string version_file =
        platform::path_utf8(std::filesystem::absolute(driver_path / "version.txt"));
    if (!velctrl_files::is_file(version_file)) return std::string(TOOL_VERSION);
    std::string reason;
    std::optional<std::string> content = velctrl_files::read_file(version_file, reason);
    if (!content) {
        vel_log.print_log("Cannot read " + version_file + ": " + reason);
        return std::string(TOOL_VERSION);
    }
    return version_of(*content);
}

bool VelCtrl::toolchain_exist(const std::string& velsky_ver) const {
    const std::vector<std::string> installed = get_cur_toolchain_version();
    // The match is exact, including case, and covers qualifying names only: a folder named "1.2"
    // is reported as not installed even though it exists.
    return std::find(installed.begin(), installed.end(), velsky_ver) != installed.end();
}

bool VelCtrl::newest_version_exist() const {
    if (!velctrl_files::exists(info_file_path)) {
        vel_log.print_log(info_file_path + " not exist.");
        return false;
    }
    // The offered version is looked up first, so version.txt is not read when there is nothing to
    // compare it with.
    const std::optional<std::string> new_tool_ver = newest_tool_version(*this);
    if (!new_tool_ver) return false;
    const std::string cur_tool_ver = get_tool_version();
    vel_log.print_log("Current Tool Version: [" + cur_tool_ver + "], Newest Tool Version: [" +
                      *new_tool_ver + "]");
    const auto old_parts = version_parts(cur_tool_ver);
    const auto new_parts = version_parts(*new_tool_ver);
    if (!old_parts || !new_parts) {
        vel_log.print_log("Cannot compare the tool versions [" + cur_tool_ver + "] and [" +
                          *new_tool_ver + "]: every part must be a decimal integer");
        return false;
    }
    // Strictly older: equal versions give false, and so do 1.0 and 1.0.0, since missing parts
    // count as zero. An own version ahead of the server's gives false as well.
    return compare_versions(*old_parts, *new_parts) < 0;
}
