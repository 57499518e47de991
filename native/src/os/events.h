#pragma once
#include <string_view>

#include "lib/json.h"

namespace qm::os {

// Sends an event to every web view; the payload reaches the page as data.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace qm::os
