#pragma once
// Downloads through the web view's own network stack, into a file the caller chose.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "lib/result.h"

namespace qm::os {

struct DownloadReport {
    enum class Phase { running, finished, failed };
    Phase phase = Phase::running;
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total;
    std::string error;  // for `failed`
};

class Downloader {
public:
    virtual ~Downloader() = default;
    // Fetches `url` into `target` (which exists and is replaced), only when the engine reads the
    // address with the origin of `server` as well. `report` runs on the UI thread for progress and
    // once with the end. Called on the UI thread.
    virtual Status start(const std::string& url, const std::string& server, const std::filesystem::path& target,
                         std::function<void(const DownloadReport&)> report) = 0;
};

}  // namespace qm::os
