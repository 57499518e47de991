#pragma once
// A notifier that records the toasts it shows and removes, and can click a shown toast as long as
// the program still holds it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/notifier.h"

namespace qm::test {

class FakeNotifier : public os::Notifier {
public:
    struct Shown : os::ShownNotice {
        os::NoticeActivated on_activated;
    };
    struct Removal {
        std::string tag, group, app_id;
    };

    void show(const os::Notice& notice, os::NoticeActivated on_activated, os::NoticeShown done) override {
        if (failure) return done(fail(*failure));
        auto shown = std::make_shared<Shown>();
        shown->on_activated = std::move(on_activated);
        notices.push_back(notice);
        held.push_back(shown);
        done(std::shared_ptr<os::ShownNotice>(shown));
    }
    void remove(std::string_view tag, std::string_view group, std::string_view app_id) override {
        removals.push_back({std::string(tag), std::string(group), std::string(app_id)});
    }

    // Clicks the `index`-th shown toast; false when the program has let it go.
    bool click(std::size_t index, std::optional<std::string> arguments) {
        auto shown = held.at(index).lock();
        if (!shown) return false;
        shown->on_activated(std::move(arguments));
        return true;
    }

    std::optional<std::string> failure;
    std::vector<os::Notice> notices;
    std::vector<std::weak_ptr<Shown>> held;
    std::vector<Removal> removals;
};

}  // namespace qm::test
