/*
 * This build names no replacement file, so the system's own authorities are trusted.
 */
#include "os/linux/http_trust.h"

namespace qm::os::linux_shell {

std::optional<std::filesystem::path> trusted_authorities() { return std::nullopt; }

}  // namespace qm::os::linux_shell
