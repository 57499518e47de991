/*
 * Keeps in memory the tray state a caller last set. create_tray builds an icon seeded from the
 * spec and keeps it in `last`, so a test can read back the menu, tooltip and icon after later
 * calls. Each setter returns the text in its matching error field when that is set, and then
 * leaves the stored value unchanged.
 */
#pragma once
// A tray that keeps what it was last given, with a scriptable failure per call.
#include <memory>
#include <optional>
#include <string>

#include "os/tray_host.h"

namespace qm::test {

class FakeTrayIcon : public os::TrayIcon {
public:
    Status set_menu(const os::TrayMenu& m) override {
        if (menu_error) return fail(*menu_error);
        menu = m;
        return {};
    }
    Status set_tooltip(const std::string& text) override {
        if (tooltip_error) return fail(*tooltip_error);
        tooltip = text;
        return {};
    }
    Status set_icon(const os::RgbaImage& image) override {
        if (icon_error) return fail(*icon_error);
        icon = image;
        // Counts only successful set_icon calls; the icon seeded by create_tray is not counted.
        ++icon_sets;
        return {};
    }

    os::TraySpec spec;
    os::TrayMenu menu;
    std::string tooltip;
    std::optional<os::RgbaImage> icon;
    int icon_sets = 0;
    std::optional<std::string> menu_error, tooltip_error, icon_error;
};

class FakeTrayHost : public os::TrayHost {
public:
    Result<std::shared_ptr<os::TrayIcon>> create_tray(os::TraySpec spec) override {
        if (create_error) return fail(*create_error);
        last = std::make_shared<FakeTrayIcon>();
        last->menu = spec.menu;
        last->tooltip = spec.tooltip;
        last->icon = spec.icon;
        last->spec = std::move(spec);
        return std::shared_ptr<os::TrayIcon>(last);
    }
    std::optional<os::RgbaImage> default_window_icon() const override { return window_icon; }

    std::shared_ptr<FakeTrayIcon> last;
    std::optional<os::RgbaImage> window_icon;
    std::optional<std::string> create_error;
};

}  // namespace qm::test
