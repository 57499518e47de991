#pragma once
// A desktop opener that records what it was asked to open; calls may come from any thread.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "os/desktop_opener.h"

namespace qm::test {

class FakeDesktopOpener : public os::DesktopOpener {
public:
    Status open_url(const std::string& url) override {
        std::lock_guard lock(m_mutex);
        urls.push_back(url);
        return {};
    }
    Status open_folder(const std::filesystem::path& folder) override {
        std::lock_guard lock(m_mutex);
        folders.push_back(folder);
        return file_manager ? Status{} : fail("no_file_manager");
    }
    Status reveal_file(const std::filesystem::path& file) override {
        std::lock_guard lock(m_mutex);
        revealed.push_back(file);
        return file_manager ? Status{} : fail("no_file_manager");
    }
    // False: the desktop has no file manager, and folders and files are refused.
    bool file_manager = true;
    std::vector<std::string> urls;
    std::vector<std::filesystem::path> folders, revealed;

private:
    std::mutex m_mutex;
};

}  // namespace qm::test
