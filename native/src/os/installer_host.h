#pragma once
// Starting a verified installer and ending the program for it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/result.h"

namespace qm::os {

class InstallerHost {
public:
    virtual ~InstallerHost() = default;
    // Runs exactly these bytes as a program of its own, with `args`, without a shell; success once
    // it has started.
    virtual Status start(std::span<const std::uint8_t> installer, const std::vector<std::string>& args) = 0;
    // Ends this process with exit code 0 at once.
    virtual void end_program() = 0;
};

}  // namespace qm::os
