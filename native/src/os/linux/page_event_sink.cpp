// clang-format off
#include "os/events.h"  // before Qt: see the header
#include "os/linux/page_event_sink.h"
// clang-format on

namespace qm::os::linux_shell {

namespace {

class PageEventSink : public EventSink {
public:
    explicit PageEventSink(PageBridge& bridge) : m_bridge(bridge) {}
    void emit(std::string_view event, const Json& payload) override;

private:
    PageBridge& m_bridge;
};

}  // namespace

// The sink keeps a reference to bridge, so the bridge must outlive it.
std::unique_ptr<EventSink> make_page_event_sink(PageBridge& bridge) { return std::make_unique<PageEventSink>(bridge); }

}  // namespace qm::os::linux_shell

#include "os/linux/page_bridge.h"



namespace qm::os::linux_shell {

// The payload is serialized and the event name copied on the calling thread, because the view may
// not outlive a queued call; off the UI thread, emit_event runs later through a queued call on the
// bridge's thread.
void PageEventSink::emit(std::string_view event, const Json& payload) {
    QString text = page_json(payload);
    std::string name(event);
    PageBridge* bridge = &m_bridge;
    if (on_ui_thread(*bridge)) return bridge->emit_event(name, text);
    QMetaObject::invokeMethod(
        bridge, [bridge, name = std::move(name), text = std::move(text)] { bridge->emit_event(name, text); },
        Qt::QueuedConnection);
}

}  // namespace qm::os::linux_shell
