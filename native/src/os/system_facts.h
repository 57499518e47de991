#pragma once
// What the program reports about the system it runs on, and where the user keeps downloads.
#include <filesystem>
#include <optional>
#include <string>

namespace qm::os {

struct SystemVersion {
    std::string name;     // the system's name, never empty
    std::string version;  // its release number; empty when unknown
    std::string build;    // the build it runs (here the kernel release); empty when unknown
};

class SystemFacts {
public:
    virtual ~SystemFacts() = default;
    virtual SystemVersion system_version() = 0;
    // The version of the web engine that draws the page; empty when unknown.
    virtual std::string web_engine_version() = 0;
    // The user's Downloads folder as the desktop resolves it (it may not exist yet); absent when it
    // cannot be determined.
    virtual std::optional<std::filesystem::path> downloads_dir() = 0;
};

}  // namespace qm::os
