#pragma once
// The shell's own functions that the page uses: window control and look, events, the opener and
// the application's identity. Only called for names the capability list permits.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/command.h"
#include "manifest/manifest.h"

namespace qm::os {
class DesktopOpener;
}

namespace qm::os::linux_shell {
class MainWindowWidget;
}

namespace qm::app {

class PageBridge;

class ShellFunctions {
public:
    // The folders whose files the page may reveal, read at each call (the Downloads folder can move).
    using RevealRoots = std::function<std::vector<std::filesystem::path>()>;

    ShellFunctions(const Manifest& manifest, os::linux_shell::MainWindowWidget& window, PageBridge& bridge,
                   os::DesktopOpener& opener, RevealRoots reveal_roots);

    // False when the shell has no body for the name.
    bool handle(PageCall& call);

private:
    using Body = std::function<Result<Json>(const Args&)>;
    void add_window_functions();
    void add_window_queries();
    void add_other_functions();
    // Window functions name their window; only "main" exists.
    void add_window(const std::string& fn, Body body);

    const Manifest& m_manifest;
    os::linux_shell::MainWindowWidget& m_window;
    PageBridge& m_bridge;
    os::DesktopOpener& m_opener;
    RevealRoots m_reveal_roots;
    std::map<std::string, Body, std::less<>> m_bodies;
};

}  // namespace qm::app
