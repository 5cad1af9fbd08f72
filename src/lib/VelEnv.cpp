/*
 * Keeps the entries in a vector searched from front to back, so insertion order survives and
 * lookups are linear. Both checks in set run before the entries are touched, so a rejected call
 * changes nothing. The typed getters rely on those checks and go through at, which turns an absent
 * key into VelConfigError.
 */
#include "lib/VelEnv.hpp"

#include <algorithm>

namespace {

// The variant index that each key's value must hold.
std::size_t kind_of(std::string_view key) {
    // These numbers follow the order of the alternatives in Value (0 text, 1 flag, 2 path), so
    // reordering the variant means changing them too.
    if (key == "DEBUG") return 1;
    if (key == "DRIVER_PATH") return 2;
    return 0;
}

}  // namespace

void VelEnv::set(std::string_view key, Value value) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
        throw std::invalid_argument("not an environment key: " + std::string(key));
    if (value.index() != kind_of(key))
        throw std::invalid_argument("wrong kind of value for " + std::string(key));
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::string(key), std::move(value));
}

const VelEnv::Value* VelEnv::find(std::string_view key) const {
    for (const auto& entry : entries_)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

const VelEnv::Value& VelEnv::at(std::string_view key) const {
    const Value* value = find(key);
    if (!value) throw VelConfigError("the environment configuration gives no " + std::string(key));
    return *value;
}

// A key of another kind, such as text("DEBUG"), ends in std::bad_variant_access.
const std::string& VelEnv::text(std::string_view key) const {
    return std::get<std::string>(at(key));
}

bool VelEnv::flag(std::string_view key) const {
    return std::get<bool>(at(key));
}

const std::filesystem::path& VelEnv::path(std::string_view key) const {
    return std::get<std::filesystem::path>(at(key));
}

std::vector<std::string> VelEnv::missing_keys() const {
    std::vector<std::string> missing;
    for (auto key : keys)
        if (!contains(key)) missing.emplace_back(key);
    return missing;
}
