#pragma once
// The page's event subscriptions as the shell keeps them: an event reaches the page only while
// something there listens to it.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qm {

// Letters, digits, "-", "/", ":" and "_"; not empty.
bool is_valid_event_name(std::string_view name);

class EventListeners {
public:
    // A new subscription id, or "invalid event name".
    Result<std::uint32_t> listen(std::string_view event);
    // Unknown ids are ignored.
    void unlisten(std::string_view event, std::uint32_t id);
    bool has_listeners(std::string_view event) const;
    // A new document starts without subscriptions.
    void clear() { m_listeners.clear(); }

private:
    std::map<std::string, std::set<std::uint32_t>, std::less<>> m_listeners;
    std::uint32_t m_next_id = 1;
};

}  // namespace qm
