#pragma once
// Where the program's sockets live (the agent bridge's and the single-instance guard's). Both
// programs build the paths from this one header-only rule (the relay links nothing of ours, so it
// must stay dependency-free). The folders, in the order both apply:
//
//   1. $XDG_RUNTIME_DIR                                  when set to an absolute path
//   2. ${TMPDIR:-/tmp}/quillmarch-<uid>                  created 0700 by the program
//   3. DATA/Quillmarch/.run                              created 0700 by the program, where DATA is
//      $APPDATA, else $XDG_DATA_HOME, else $HOME/.local/share (absolute paths only)
//
//   socket = folder + "/quillmarch-agent-" + profile
//
// A folder counts only when it is a real directory (not a link), owned by us and closed to group
// and others, so no other user can plant a socket that our relays would talk to, nor reach ours.
// The program uses the first folder that counts, so another user who creates the shared
// temporary one first only moves it on to the next; the relay tries every folder that counts, in
// the same order, until one has a listener. (".run" is no valid profile name, so it never meets a
// profile's data directory.)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace qm::agent_socket {

inline const char* absolute_env(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : nullptr;
}

// The folders of the order above that apply in this environment, first choice first.
inline std::vector<std::string> runtime_folders() {
    std::vector<std::string> folders;
    if (const char* runtime = absolute_env("XDG_RUNTIME_DIR")) folders.emplace_back(runtime);
    const char* tmp = absolute_env("TMPDIR");
    folders.push_back(std::string(tmp ? tmp : "/tmp") + "/quillmarch-" + std::to_string(::getuid()));
    if (const char* appdata = absolute_env("APPDATA"))
        folders.push_back(std::string(appdata) + "/Quillmarch/.run");
    else if (const char* data = absolute_env("XDG_DATA_HOME"))
        folders.push_back(std::string(data) + "/Quillmarch/.run");
    else if (const char* home = absolute_env("HOME"))
        folders.push_back(std::string(home) + "/.local/share/Quillmarch/.run");
    return folders;
}

// True when `folder` is a directory of ours that nobody else can enter.
inline bool is_private_folder(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

inline std::string socket_name(std::string_view profile) { return "quillmarch-agent-" + std::string(profile); }

inline std::string socket_path(const std::string& folder, std::string_view profile) {
    return folder + "/" + socket_name(profile);
}

// A socket address holds at most sizeof(sun_path) - 1 bytes of path.
inline bool fill_address(const std::string& path, sockaddr_un& address) {
    if (path.size() >= sizeof(address.sun_path)) return false;
    address = {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    return true;
}

}  // namespace qm::agent_socket
