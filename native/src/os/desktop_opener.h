#pragma once
// Opens links and folders with the user's desktop applications, never through a shell command line.
#include <filesystem>
#include <string>

#include "lib/result.h"

namespace qm::os {

class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // The default browser or mail/phone handler for a URL the caller already checked.
    virtual Status open_url(const std::string& url) = 0;
    // The file manager on a folder; not waited for, a failure to start is ignored.
    virtual void open_folder(const std::filesystem::path& folder) = 0;
    // The file manager on the containing folder with the file selected.
    virtual void reveal_file(const std::filesystem::path& file) = 0;
};

}  // namespace qm::os
