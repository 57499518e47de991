#pragma once
// Desktop notifications ("toasts") as the program logic sees them: show one, remove those of a tag.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace qm::os {

struct NoticeButton {
    std::string label;
    std::string arguments;
};

// Everything about one toast: the composed toast document and the same content as plain parts, so
// each desktop can show it in its own form. Texts are already shortened, not escaped.
struct Notice {
    std::string xml;
    std::string title;
    std::string body;
    std::string tag;
    std::string group;
    std::string app_id;
    // The toast icon file (absolute; written by setup); empty for none.
    std::string icon;
    // The toast's own arguments (what a click on its body carries).
    std::string launch;
    std::vector<NoticeButton> buttons;
    bool call = false;
};

// Called on the UI thread with the arguments the click carried: the button's, or the toast's own
// for a click on its body; nullopt when they could not be read.
using NoticeActivated = std::function<void(std::optional<std::string> arguments)>;

// A shown toast. Holding it keeps its activation alive; once released, clicks on it are ignored.
class ShownNotice {
public:
    virtual ~ShownNotice() = default;
};

// Called once on the UI thread with the shown toast, or the system's error text; possibly before
// `show` returns.
using NoticeShown = std::function<void(Result<std::shared_ptr<ShownNotice>> shown)>;

class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows the toast (replacing a shown one with the same tag) without waiting for the desktop:
    // a notification service that hangs must not hold the UI thread. Requests take effect in the
    // order they were made, removals included.
    virtual void show(const Notice& notice, NoticeActivated on_activated, NoticeShown done) = 0;
    // Removes the shown toasts with this tag and group; failures are ignored.
    virtual void remove(std::string_view tag, std::string_view group, std::string_view app_id) = 0;
};

}  // namespace qm::os
