#pragma once
// What the page pushes for the tray: labels in the user's language, flags and voice channels.
#include <string>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace qm {

struct TrayLabels {
    std::string open, mute, deafen, status, online, idle, dnd, invisible, quit, in_voice;
    bool operator==(const TrayLabels&) const = default;
};

struct TrayVoice {
    std::string id;
    std::string label;
    bool current = false;
    bool operator==(const TrayVoice&) const = default;
};

struct TrayState {
    TrayLabels labels;
    std::string tooltip;
    bool muted = false;
    bool deafened = false;
    std::string status;
    bool unread = false;
    bool in_call = false;
    std::vector<TrayVoice> voice;
    bool operator==(const TrayState&) const = default;
};

// Unknown keys are ignored; a missing required key or a wrong type is the reader's error text.
Result<TrayState> parse_tray_state(const Json& value);

// The English state the tray starts with, before the page sends its own.
TrayState default_tray_state();

}  // namespace qm
