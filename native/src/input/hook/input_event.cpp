/*
 * Turns input events into JSON objects shaped by their kind and emits them to the page as the
 * event "input".
 */
#include "input/hook/input_event.h"

#include "lib/app.h"
#include "os/events.h"

namespace qm {

Json input_event_json(const InputEvent& event) {
    Json json = Json::object();
    switch (event.kind) {
        case InputEvent::Kind::ptt:
            json["kind"] = "ptt";
            json["active"] = event.flag;
            break;
        case InputEvent::Kind::toggle:
            json["kind"] = "toggle";
            json["action"] = binding_action_name(event.action);
            break;
        case InputEvent::Kind::elevated_foreground:
            json["kind"] = "elevatedForeground";
            json["elevated"] = event.flag;
            break;
        case InputEvent::Kind::recorded:
            json["kind"] = "recorded";
            // The keys become a JSON array of numbers in the order given.
            json["keys"] = event.keys;
            break;
    }
    return json;
}

void emit_input_event(App& app, const InputEvent& event) {
    // Without an event sink, events are dropped without notice.
    if (!app.os.events) return;
    // emit runs inside the forwarding loop; an exception here would otherwise leave through
    // forward_input.
    try {
        app.os.events->emit("input", input_event_json(event));
    } catch (...) {
        // A page that cannot be reached just misses the event.
    }
}

}  // namespace qm
