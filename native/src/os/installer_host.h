#pragma once
// Starting a verified installer and ending the program for it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.h"

namespace qm::os {

// BLAKE2b-512, the hash that update signatures are made over.
using InstallerDigest = std::array<std::uint8_t, 64>;

// An installer on disk and the digest of the bytes whose signature was checked.
struct InstallerFile {
    std::filesystem::path path;
    InstallerDigest digest{};
};

class InstallerHost {
public:
    virtual ~InstallerHost() = default;
    // Runs the file's bytes as a program of its own, with `args`, without a shell; only when the
    // bytes it copied to run still have the checked digest. Success once it has started.
    virtual Status start(const InstallerFile& installer, const std::vector<std::string>& args) = 0;
    // Ends this process with exit code 0 at once.
    virtual void end_program() = 0;
};

}  // namespace qm::os
