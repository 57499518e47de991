/*
 * The reload limit for a dead renderer, and the log and dialog texts around it.
 */
#include "shell/page_recovery.h"

#include <fmt/format.h>

namespace qm {

bool RendererRestarts::allow(Clock::time_point now) {
    while (!m_reloads.empty() && now - m_reloads.front() >= window) m_reloads.pop_front();
    // A refused reload is not recorded.
    if (int(m_reloads.size()) >= max_reloads) return false;
    m_reloads.push_back(now);
    return true;
}

std::string renderer_gone_text(std::string_view how, int exit_code, bool reloading) {
    return fmt::format("page renderer ended abnormally ({}, exit code {}); {}", how, exit_code,
                       reloading ? "reloading the page" : "reload limit reached, asking the user");
}

PageLostTexts page_lost_texts(std::string_view language) {
    if (language == "de") return {"Die Oberfläche von Quillmarch ist wiederholt abgestürzt.", "&Neu laden", "&Beenden"};
    return {"The Quillmarch window content stopped working repeatedly.", "&Reload", "&Quit"};
}

}  // namespace qm
