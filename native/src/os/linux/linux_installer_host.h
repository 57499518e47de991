#pragma once
// Starts an installer from memory: the checked file is copied into a sealed anonymous file, whose
// digest must still be the verified one, and that copy is executed directly, so nothing on disk can
// be swapped in between the check and the start.
#include <functional>

#include "os/installer_host.h"

namespace qm::os {

class LinuxInstallerHost : public InstallerHost {
public:
    Status start(const InstallerFile& installer, const std::vector<std::string>& args) override;
    void end_program() override;
};

}  // namespace qm::os
