#pragma once
// Events from the program logic to the page, from any thread. The class itself stays out of Qt
// code: Qt's `emit` keyword would swallow the interface's method name.
#include <memory>

namespace qm::os {
class EventSink;
}

namespace qm::app {

class PageBridge;

std::unique_ptr<os::EventSink> make_page_event_sink(PageBridge& bridge);

}  // namespace qm::app
