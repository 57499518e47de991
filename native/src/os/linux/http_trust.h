#pragma once
// Which certificate authorities the program's HTTP client trusts for the update path and every
// other request: fixed when the program is built, never read from the environment or a flag.
#include <filesystem>
#include <optional>

namespace qm::os::linux_shell {

// A file of authorities that replaces the system's, or none for the system's own. The program
// answers none; only the update-check build for the whole-program tests links another answer.
std::optional<std::filesystem::path> trusted_authorities();

}  // namespace qm::os::linux_shell
