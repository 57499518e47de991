#pragma once
// Links through the desktop's URL handlers; folders and files through the file manager's D-Bus
// interface, else the desktop's default program for folders when that is a file manager (never a
// web browser, which some desktops hand folders to). `open_url` on the UI thread; folders and
// files from any thread.
#include "os/desktop_opener.h"

namespace qm::os::linux_shell {

class LinuxDesktopOpener : public DesktopOpener {
public:
    Status open_url(const std::string& url) override;
    Status open_folder(const std::filesystem::path& folder) override;
    Status reveal_file(const std::filesystem::path& file) override;
};

}  // namespace qm::os::linux_shell
