// The shell context's environment configuration and its YAML loader.
#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "VelskyCLI.hpp"
#include "lib/VelLogger.hpp"
#include "platform/Paths.hpp"

namespace {

// "{root}" stands for this folder whatever the system.
constexpr std::string_view kRoot = "C:\\velsky";
// Compared exactly, including case, with the PLATFORM text of each entry.
constexpr std::string_view kOsType = "Windows";
// Drives both the type check in serves and the copying in enter_configuration, so a key added here
// is validated and stored without further changes.
constexpr std::array<std::string_view, 6> kToolPaths = {"GIT_EXEC_PATH", "GIT_TEMPLATE_DIR",
                                                        "PATH",          "PYTHONHOME",
                                                        "PYTHONPATH",    "ZEPHYR_SDK_INSTALL_DIR"};

// Replaces each placeholder and moves past the inserted text, so the replacement is never searched
// again. In "{root}\dl;{root}\bin" the first replacement moves the position from 0 to 9, and the
// second placeholder is then found at 13.
std::string with_root(std::string text) {
    constexpr std::string_view placeholder = "{root}";
    std::size_t at = 0;
    while ((at = text.find(placeholder, at)) != std::string::npos) {
        text.replace(at, placeholder.size(), kRoot);
        at += kRoot.size();
    }
    return text;
}

// Names the kind for error messages. Scalars also show their text, so an unquoted 42 can be
// recognised in the file, while lists and mappings show the kind alone.
std::string described(const platform::YamlValue& value) {
    using platform::YamlKind;
    switch (value.kind()) {
        case YamlKind::Null:
            return "null (an empty value)";
        case YamlKind::Sequence:
        case YamlKind::Mapping:
            return std::string(platform::kind_name(value.kind()));
        default:
            return fmt::format("{} ({})", platform::kind_name(value.kind()), value.to_text());
    }
}

// The reader of one configuration document: every value the program takes must be a YAML text.
class ConfigReader {
  public:
    explicit ConfigReader(std::string file) : file_(std::move(file)) {}

    // The text under `key`, none when the key is missing.
    std::optional<std::string> text(const platform::YamlMapping& map, std::string_view key,
                                    const std::string& where = {}) const {
        const platform::YamlValue* value = map.find(key);
        if (!value) return std::nullopt;
        // A key with nothing after it is present with a null value, so it fails here instead of
        // counting as missing.
        if (!value->is_text())
            fail(fmt::format("{}{} must be a text, but it is {}; write the value in quotes", key,
                             where, described(*value)));
        return value->as_text();
    }

    // The caller must have made sure that ENV_PATH_LIST exists, because the lookup is dereferenced
    // unchecked. The returned reference points into the document, which must outlive it.
    const platform::YamlSequence& entries(const platform::YamlMapping& doc) const {
        const platform::YamlValue& list = *doc.find("ENV_PATH_LIST");
        if (!list.is_sequence())
            fail("ENV_PATH_LIST must be a list of platform entries, but it is " + described(list));
        return list.as_sequence();
    }

    // Checks an entry of ENV_PATH_LIST and tells whether it serves `os_type`.
    bool serves(const platform::YamlValue& entry, std::size_t index,
                std::string_view os_type) const {
        std::string where = fmt::format(" of ENV_PATH_LIST entry {}", index + 1);
        if (!entry.is_mapping())
            fail(fmt::format("entry {} of ENV_PATH_LIST must be a mapping, but it is {}", index + 1,
                             described(entry)));
        // PLATFORM is required even in entries for other systems, so a malformed entry is reported
        // wherever it stands in the list.
        auto served = text(entry.as_mapping(), "PLATFORM", where);
        if (!served) fail("PLATFORM" + where + " is missing");
        if (*served != os_type) return false;
        // The results are discarded; the calls are made for their failure on a value that is not a
        // text. Entries for other systems have already left, so their tool paths are not checked.
        for (auto key : kToolPaths) text(entry.as_mapping(), key, where);
        return true;
    }

  private:
    // Never returns, which lets the checks above use a value right after the call without an else
    // branch.
    [[noreturn]] void fail(const std::string& problem) const {
        throw VelConfigError("Invalid environment configuration " + file_ + ": " + problem);
    }

    std::string file_;
};

// The folders and the tool paths of the last entry that serves the system; answers what the
// file lacks of them.
std::vector<std::string> enter_configuration(VelEnv& env, const platform::YamlMapping& doc,
                                             const ConfigReader& reader) {
    std::vector<std::string> lacks;
    for (auto key : {"DOWNLOAD_PATH", "TOOLCHAIN_PATH"}) {
        if (auto value = reader.text(doc, key))
            env.set(key, with_root(*value));
        else
            lacks.emplace_back(key);
    }

    const auto& entries = reader.entries(doc);
    const platform::YamlMapping* applied = nullptr;
    std::size_t applied_index = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (reader.serves(entries[i], i, env.text("OS_TYPE"))) {
            applied = &entries[i].as_mapping();
            applied_index = i;
        }
    }
    if (!applied) {
        lacks.push_back(fmt::format("an ENV_PATH_LIST entry whose PLATFORM is '{}'", kOsType));
        return lacks;
    }
    for (auto key : kToolPaths) {
        if (auto value = reader.text(*applied, key))
            env.set(key, with_root(*value));
        else
            lacks.push_back(fmt::format("{} of ENV_PATH_LIST entry {}", key, applied_index + 1));
    }
    return lacks;
}

// What a document without the entry list lacks: the list, and the folders it does not give.
std::vector<std::string> lacks_without_entries(const platform::YamlValue& doc) {
    std::vector<std::string> lacks;
    for (auto key : {"DOWNLOAD_PATH", "TOOLCHAIN_PATH"})
        if (!doc.is_mapping() || !doc.as_mapping().contains(key)) lacks.emplace_back(key);
    lacks.emplace_back("ENV_PATH_LIST");
    return lacks;
}

// An unset key is skipped. Missing parent folders are created too, and a file system error leaves
// as an exception.
void create_folder(const VelEnv& env, std::string_view key) {
    if (!env.contains(key)) return;
    auto folder = platform::utf8_path(env.text(key));
    if (!std::filesystem::exists(folder)) std::filesystem::create_directories(folder);
}

}  // namespace

VelEnv VelskyCLI::init_env_config() {
    VelEnv env;
    std::string conf_path = platform::path_utf8(root_path / "conf" / "env_conf.yml");
    if (!std::filesystem::exists(platform::utf8_path(conf_path))) {
        vel_log->print_log(conf_path + " not exist.", true);
        env_conf_lacks = lacks_without_entries(platform::YamlValue());
        return env;
    }
    platform::YamlValue doc = load_data_from_yaml(conf_path);
    env.set("OS_TYPE", std::string(kOsType));

    std::error_code ec;
    if (debug_mode && std::filesystem::exists("server_setting.xml", ec)) {
        env.set("SERVER_SETTING_PATH", std::string("server_setting.xml"));
        vel_log->print_info("Enable Debug Mode");
    } else {
        env.set("SERVER_SETTING_PATH", platform::path_utf8(root_path / "conf" / "server_setting.xml"));
        debug_mode = false;
        vel_log->print_info("Disable Debug Mode");
    }
    env.set("DEBUG", debug_mode);
    env.set("DRIVER_PATH", root_path);
    env.set("INFO_FILE", std::string("info.yml"));

    if (doc.is_mapping() && doc.as_mapping().contains("ENV_PATH_LIST"))
        env_conf_lacks = enter_configuration(env, doc.as_mapping(), ConfigReader(conf_path));
    else
        env_conf_lacks = lacks_without_entries(doc);
    create_folder(env, "DOWNLOAD_PATH");
    create_folder(env, "TOOLCHAIN_PATH");
    return env;
}

platform::YamlValue VelskyCLI::load_data_from_yaml(const std::string& filename,
                                                   const std::optional<std::string>& label) {
    return platform::read_yaml_file(platform::utf8_path(filename), label);
}
