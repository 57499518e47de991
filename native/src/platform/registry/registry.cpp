/*
 * Wraps the registry store with null-store and type checks. Every text read or written is forced
 * into valid UTF-8, and reads are measured in UTF-16 units against the caller's fixed buffer
 * sizes.
 */
#include "platform/registry/registry.h"

#include <filesystem>

#include "lib/os_error.h"
#include "lib/text.h"
#include "os/registry_store.h"

namespace qm {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

std::optional<std::string> read_text(os::RegistryStore* store, os::RegistryRoot root, std::string_view key,
                                     std::string_view name, std::size_t buffer_units) {
    if (!store) return std::nullopt;
    auto value = store->read(root, key, name);
    if (!value || !value->is_string) return std::nullopt;
    // The length is measured on the repaired text, where each bad byte has become one U+FFFD,
    // which is one UTF-16 unit.
    std::string text = to_valid_utf8(value->text);
    // The text and its terminating NUL must fit the caller's buffer.
    if (utf16_length(text) + 1 > buffer_units) return std::nullopt;
    // Example: with 256 units, a text of 255 units is returned and a text of 256 is refused as too
    // long.
    return text;
}

}  // namespace

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char byte : text) {
        // Continuation bytes add nothing; a four-byte lead byte adds two units for its surrogate
        // pair and every other lead byte adds one, so "aé€😀" gives 1+1+1+2 = 5.
        if ((byte & 0xC0) == 0x80) continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = utf8_char_length(text, at);
        // A zero length marks a byte that starts no valid character; it becomes one replacement,
        // and the scan moves on by a single byte so the next byte is tried on its own.
        if (length == 0) {
            out += replacement;
            ++at;
            continue;
        }
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

std::optional<std::string> read_hkcu_string(os::RegistryStore* store, std::string_view key,
                                            std::optional<std::string_view> name) {
    return read_text(store, os::RegistryRoot::current_user, key, name.value_or(""), hkcu_read_units);
}

Status write_hkcu_string(os::RegistryStore* store, std::string_view key, std::optional<std::string_view> name,
                         std::string_view text) {
    std::uint32_t status =
        store ? store->write_string(key, name.value_or(""), to_valid_utf8(text)) : os::registry_status::invalid_handle;
    if (status != os::registry_status::ok) return fail("registry_write: " + std::to_string(status));
    return {};
}

std::optional<std::string> read_hklm_current_version(os::RegistryStore* store, std::string_view name) {
    return read_text(store, os::RegistryRoot::local_machine, hklm_version_key, name, hklm_read_units);
}

Result<std::string> current_exe_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(os_error_text(error));
    return to_valid_utf8(path.native());
}

}  // namespace qm
