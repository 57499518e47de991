// clang-format off
#include "os/events.h"  // before Qt: see the header
#include "app/page_event_sink.h"
// clang-format on

namespace qm::app {

namespace {

class PageEventSink : public os::EventSink {
public:
    explicit PageEventSink(PageBridge& bridge) : m_bridge(bridge) {}
    void emit(std::string_view event, const Json& payload) override;

private:
    PageBridge& m_bridge;
};

}  // namespace

std::unique_ptr<os::EventSink> make_page_event_sink(PageBridge& bridge) {
    return std::make_unique<PageEventSink>(bridge);
}

}  // namespace qm::app

#include "app/page_bridge.h"



namespace qm::app {

void PageEventSink::emit(std::string_view event, const Json& payload) {
    // The payload is turned into text and the name is copied into an owned string before any
    // thread hop, so the queued lambda holds both and keeps no reference to the caller's
    // string_view or Json.
    QString text = page_json(payload);
    std::string name(event);
    PageBridge* bridge = &m_bridge;
    // On the UI thread the event is handed over at once. Otherwise it is queued and runs later on
    // the bridge's thread.
    if (on_ui_thread(*bridge)) return bridge->emit_event(name, text);
    QMetaObject::invokeMethod(
        bridge, [bridge, name = std::move(name), text = std::move(text)] { bridge->emit_event(name, text); },
        Qt::QueuedConnection);
}

}  // namespace qm::app
