// The update-check build trusts the test certificate authority of its build folder, and only it.
#include "os/linux/http_trust.h"

#ifndef QM_TEST_AUTHORITIES
#error "the update-check build needs its test certificate authority"
#endif

namespace qm::os::linux_shell {

std::optional<std::filesystem::path> trusted_authorities() { return std::filesystem::path(QM_TEST_AUTHORITIES); }

}  // namespace qm::os::linux_shell
