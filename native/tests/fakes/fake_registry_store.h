/*
 * read picks the user or machine map by root, while write_string and remove_value change only
 * user. path folds each key and name pair into one lowercase map key.
 */
#pragma once
// The user's registry part in memory, with case-insensitive names like the real one, a list of
// writes in order and a scriptable failure status.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/registry_store.h"

namespace qm::test {

class FakeRegistryStore : public os::RegistryStore {
public:
    std::optional<os::RegistryValue> read(os::RegistryRoot root, std::string_view key, std::string_view name) override {
        auto& values = root == os::RegistryRoot::current_user ? user : machine;
        auto it = values.find(path(key, name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    std::uint32_t write_string(std::string_view key, std::string_view name, std::string_view text) override {
        // Recorded as given, before lowercasing and before write_status is checked, so failing
        // writes appear too.
        writes.push_back(std::string(key) + "|" + std::string(name) + "=" + std::string(text));
        // A set write_status is returned in place of 0, and nothing is stored.
        if (write_status) return *write_status;
        user[path(key, name)] = os::RegistryValue{true, std::string(text)};
        return 0;
    }
    std::uint32_t remove_value(std::string_view key, std::string_view name) override {
        // Removals are not added to writes and have no scripted failure.
        return user.erase(path(key, name)) ? os::registry_status::ok : os::registry_status::not_found;
    }

    static std::string path(std::string_view key, std::string_view name) {
        // Key "Software\Run" with name "App" becomes "software\run|app", so lookups match any
        // letter case.
        std::string p = std::string(key) + "|" + std::string(name);
        std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return p;
    }

    std::map<std::string, os::RegistryValue> user, machine;
    std::vector<std::string> writes;
    std::optional<std::uint32_t> write_status;
};

}  // namespace qm::test
