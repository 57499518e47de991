#pragma once
// Where the agent bridge's socket lives. Both programs build the path from this one header-only
// rule (the relay links nothing of ours, so it must stay dependency-free):
//
//   folder = $XDG_RUNTIME_DIR                      when set to an absolute path
//          = ${TMPDIR:-/tmp}/quillmarch-<uid>       otherwise (created 0700 by the listener)
//   socket = folder + "/quillmarch-agent-" + profile
//
// Either folder is used only when it is a real directory (not a link), owned by us and closed to
// group and others, so no other user can plant a socket that our relays would talk to, nor reach
// ours.
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace qm::agent_socket {

inline std::string runtime_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return runtime;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    return base + "/quillmarch-" + std::to_string(::getuid());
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
