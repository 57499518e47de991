/*
 * Keeps each event name's set of subscription ids; an event has listeners exactly while its entry
 * exists.
 */
#include "shell/event_listeners.h"

#include <algorithm>

namespace qm {

bool is_valid_event_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

Result<std::uint32_t> EventListeners::listen(std::string_view event) {
    if (!is_valid_event_name(event)) return fail("invalid event name");
    // One counter serves every event and `clear` leaves it alone, so an id from an earlier
    // document cannot remove a newer subscription.
    std::uint32_t id = m_next_id++;
    auto it = m_listeners.find(event);
    if (it == m_listeners.end()) it = m_listeners.emplace(std::string(event), std::set<std::uint32_t>{}).first;
    it->second.insert(id);
    return id;
}

void EventListeners::unlisten(std::string_view event, std::uint32_t id) {
    auto it = m_listeners.find(event);
    if (it == m_listeners.end()) return;
    it->second.erase(id);
    // The emptied entry is removed so that `has_listeners` can test presence alone.
    if (it->second.empty()) m_listeners.erase(it);
}

bool EventListeners::has_listeners(std::string_view event) const {
    return m_listeners.find(event) != m_listeners.end();
}

}  // namespace qm
