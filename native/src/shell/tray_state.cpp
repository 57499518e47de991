/*
 * Turns the page's JSON into a TrayState with one field() call per key, using nested readers for
 * the labels object and the voice list. Every key except voice is required, and the first missing
 * key or wrong type ends the parse with that reader's error. default_tray_state gives the state
 * the tray is built from before the page sends one.
 */
#include "shell/tray_state.h"

#include "lib/json_read.h"

namespace qm {

namespace {

using json_read::as_bool;
using json_read::as_string;
using json_read::expect_object;
using json_read::field;

Result<TrayLabels> parse_labels(const Json& value) {
    QM_TRY_VOID(expect_object(value, "TrayLabels"));
    TrayLabels labels;
    labels.open = QM_TRY(field(value, "open", as_string));
    labels.mute = QM_TRY(field(value, "mute", as_string));
    labels.deafen = QM_TRY(field(value, "deafen", as_string));
    labels.status = QM_TRY(field(value, "status", as_string));
    labels.online = QM_TRY(field(value, "online", as_string));
    labels.idle = QM_TRY(field(value, "idle", as_string));
    labels.dnd = QM_TRY(field(value, "dnd", as_string));
    labels.invisible = QM_TRY(field(value, "invisible", as_string));
    labels.quit = QM_TRY(field(value, "quit", as_string));
    // The page's keys are camel case: inVoice here and inCall below fill in_voice and in_call.
    labels.in_voice = QM_TRY(field(value, "inVoice", as_string));
    return labels;
}

Result<TrayVoice> parse_voice(const Json& value) {
    QM_TRY_VOID(expect_object(value, "TrayVoice"));
    TrayVoice voice;
    voice.id = QM_TRY(field(value, "id", as_string));
    voice.label = QM_TRY(field(value, "label", as_string));
    voice.current = QM_TRY(field(value, "current", as_bool));
    return voice;
}

Result<std::vector<TrayVoice>> parse_voice_list(const Json& value) { return json_read::as_vec(value, parse_voice); }

}  // namespace

Result<TrayState> parse_tray_state(const Json& value) {
    QM_TRY_VOID(expect_object(value, "TrayState"));
    TrayState state;
    state.labels = QM_TRY(field(value, "labels", parse_labels));
    state.tooltip = QM_TRY(field(value, "tooltip", as_string));
    state.muted = QM_TRY(field(value, "muted", as_bool));
    state.deafened = QM_TRY(field(value, "deafened", as_bool));
    state.status = QM_TRY(field(value, "status", as_string));
    state.unread = QM_TRY(field(value, "unread", as_bool));
    state.in_call = QM_TRY(field(value, "inCall", as_bool));
    // When voice is absent the list stays empty, so the menu gets no voice section.
    if (auto voice = QM_TRY(json_read::optional_field(value, "voice", parse_voice_list)))
        state.voice = std::move(*voice);
    return state;
}

TrayState default_tray_state() {
    TrayState state;
    // The values are positional, in TrayLabels' declaration order, so "Away" is the idle label and
    // in_voice stays empty, which goes unused while there are no voice channels.
    state.labels = {"Open Quillmarch", "Mute",      "Deafen", "Status", "Online", "Away",
                    "Do not disturb",  "Invisible", "Quit",   ""};
    state.tooltip = "Quillmarch";
    // This matches the online item's id suffix, so that item starts checked.
    state.status = "online";
    return state;
}

}  // namespace qm
