#pragma once
// The program's side of the socket folder rule in lib/socket_path.h: which folder it listens in.
#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.h"

namespace qm {

struct RuntimeFolder {
    std::filesystem::path path;
    // Why each earlier folder of the order was passed over, one text each (for the log).
    std::vector<std::string> passed_over;
};

// The first folder of the order that is a private folder of ours; our own fall-backs are created
// (0700) when missing, the session's runtime folder never. Fails with every folder's reason when
// none will do.
Result<RuntimeFolder> choose_runtime_folder();

// The log line that tells the user the sockets moved on, or "" when the first choice was taken.
std::string runtime_folder_note(const RuntimeFolder& folder);

}  // namespace qm
