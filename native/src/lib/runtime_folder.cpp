#include "lib/runtime_folder.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "lib/os_error.h"
#include "lib/private_dir.h"
#include "lib/socket_path.h"

namespace qm {

namespace {

namespace fs = std::filesystem;

// Why `folder` will not do, or "" when it is ours alone.
std::string refusal(const std::string& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return fmt::format("runtime folder {}: {}", folder, os_error_text(errno));
    if (!agent_socket::is_private_folder(folder))
        return fmt::format("runtime folder {} is not a private folder of this user", folder);
    return {};
}

bool is_session_folder(const std::string& folder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && folder == runtime;
}

}  // namespace

Result<RuntimeFolder> choose_runtime_folder() {
    RuntimeFolder chosen;
    for (const std::string& folder : agent_socket::runtime_folders()) {
        // Only a missing folder is made: an existing one, whoever made it, is taken as it is or not at all.
        struct stat info {};
        if (!is_session_folder(folder) && ::lstat(folder.c_str(), &info) != 0 && errno == ENOENT)
            (void)create_private_dirs(folder);
        std::string reason = refusal(folder);
        if (reason.empty()) {
            chosen.path = folder;
            return chosen;
        }
        chosen.passed_over.push_back(std::move(reason));
    }
    std::string all;
    for (const auto& reason : chosen.passed_over) all += (all.empty() ? "" : "; ") + reason;
    return fail(all);
}

std::string runtime_folder_note(const RuntimeFolder& folder) {
    if (folder.passed_over.empty()) return {};
    std::string note;
    for (const auto& reason : folder.passed_over) note += reason + "; ";
    return note + "sockets are in " + folder.path.string();
}

}  // namespace qm
