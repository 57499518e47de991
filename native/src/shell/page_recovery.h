#pragma once
// Bringing the page back after its renderer died: how often that happens on its own, and what the
// log and the user are told. Plain logic; the window shell owns the web view.
#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace qm {

// Reloads after a dead renderer are allowed a few times a minute; beyond that a renderer that keeps
// dying would spin, so the user decides.
class RendererRestarts {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int max_reloads = 3;
    static constexpr std::chrono::seconds window{60};

    // True, and counted, when the page may be reloaded at `now`; false once the limit is reached.
    bool allow(Clock::time_point now);
    // The user asked for a reload: the count starts afresh.
    void reset() { m_reloads.clear(); }

private:
    std::deque<Clock::time_point> m_reloads;
};

// The log line for a renderer that ended abnormally; `how` names the way it ended.
std::string renderer_gone_text(std::string_view how, int exit_code, bool reloading);

// The short native message shown once the page is no longer reloaded on its own. The page (and
// with it the string tables) is gone, so the texts are the native side's own, in the program's
// language.
// The buttons' texts carry "&" before their access key.
struct PageLostTexts {
    std::string message;
    std::string reload;
    std::string quit;
};
PageLostTexts page_lost_texts(std::string_view language);

}  // namespace qm
