#pragma once
// Starts an installer from memory: the verified bytes go into a sealed anonymous file that is
// executed directly, so nothing on disk can be swapped in between the check and the start.
#include <functional>

#include "os/installer_host.h"

namespace qm::os {

class LinuxInstallerHost : public InstallerHost {
public:
    Status start(std::span<const std::uint8_t> installer, const std::vector<std::string>& args) override;
    void end_program() override;
};

}  // namespace qm::os
