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
    // The file manager on a folder, not waited for. Fails with "no_file_manager" when no file
    // manager is there to show it: a folder is never handed to another kind of program.
    virtual Status open_folder(const std::filesystem::path& folder) = 0;
    // The file manager on the containing folder with the file selected; fails as `open_folder`.
    virtual Status reveal_file(const std::filesystem::path& file) = 0;
};

}  // namespace qm::os
