#pragma once
// A store with the registry's shape: keys named by backslash paths (case-insensitive), each with
// named values and a default value (the empty name). The user's part is read and written; the
// machine part is read-only. Callable from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::os {

enum class RegistryRoot { current_user, local_machine };

struct RegistryValue {
    // Text values are strings; values of any other type are only known to exist.
    bool is_string = false;
    std::string text;
};

class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    // nullopt when the key or the value does not exist. An empty name is the default value.
    virtual std::optional<RegistryValue> read(RegistryRoot root, std::string_view key, std::string_view name) = 0;
    // Creates the key when missing. 0 on success, else a system status code.
    virtual std::uint32_t write_string(std::string_view key, std::string_view name, std::string_view text) = 0;
    // 0 on success, 2 when the value did not exist, else a system status code.
    virtual std::uint32_t remove_value(std::string_view key, std::string_view name) = 0;
};

// Status codes the stores answer, as the system numbers them.
namespace registry_status {
inline constexpr std::uint32_t ok = 0;
inline constexpr std::uint32_t not_found = 2;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t invalid_handle = 6;
inline constexpr std::uint32_t invalid_data = 13;
inline constexpr std::uint32_t invalid_parameter = 87;
inline constexpr std::uint32_t disk_full = 112;
inline constexpr std::uint32_t bad_path = 161;
inline constexpr std::uint32_t io_failed = 1016;
}  // namespace registry_status

}  // namespace qm::os
