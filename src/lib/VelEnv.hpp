#pragma once
// The environment dictionary `dict_env`: the values that the environment configuration, the debug
// decision and a few fixed values give, under thirteen keys kept in the order they are entered.
// Values are texts, except `DEBUG` (a flag) and `DRIVER_PATH` (a file-system path).
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The environment configuration cannot give what the program needs.
class VelConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class VelEnv {
  public:
    using Value = std::variant<std::string, bool, std::filesystem::path>;

    // Every key of a complete dictionary, in the order they are entered.
    static constexpr std::array<std::string_view, 13> keys = {"OS_TYPE",
                                                              "SERVER_SETTING_PATH",
                                                              "DEBUG",
                                                              "DRIVER_PATH",
                                                              "INFO_FILE",
                                                              "DOWNLOAD_PATH",
                                                              "TOOLCHAIN_PATH",
                                                              "GIT_EXEC_PATH",
                                                              "GIT_TEMPLATE_DIR",
                                                              "PATH",
                                                              "PYTHONHOME",
                                                              "PYTHONPATH",
                                                              "ZEPHYR_SDK_INSTALL_DIR"};

    // A new key goes last; a key already there keeps its place. Only the thirteen keys, each
    // with its own kind of value, are accepted (std::invalid_argument otherwise).
    void set(std::string_view key, Value value);

    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Each fails with VelConfigError when the key is missing.
    const std::string& text(std::string_view key) const;
    bool flag(std::string_view key) const;
    const std::filesystem::path& path(std::string_view key) const;

    // The keys of a complete dictionary that this one lacks, in order.
    std::vector<std::string> missing_keys() const;
    bool complete() const { return entries_.size() == keys.size(); }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const std::vector<std::pair<std::string, Value>>& entries() const { return entries_; }

  private:
    const Value* find(std::string_view key) const;
    const Value& at(std::string_view key) const;

    std::vector<std::pair<std::string, Value>> entries_;
};
