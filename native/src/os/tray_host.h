#pragma once
// The notification-area icon: its menu as a plain model, its tooltip and its picture. UI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace qm::os {

// Straight (not premultiplied) RGBA, row by row, 4 bytes a pixel.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    bool operator==(const RgbaImage&) const = default;
};

struct TrayMenuItem {
    enum class Kind { normal, check, separator, submenu };
    Kind kind = Kind::normal;
    std::string id;
    // Shown as it is: no mnemonic, no accelerator.
    std::string text;
    bool checked = false;
    bool enabled = true;
    std::vector<TrayMenuItem> children;

    bool operator==(const TrayMenuItem&) const = default;
};
using TrayMenu = std::vector<TrayMenuItem>;

enum class TrayIconEvent { left_click, right_click, double_click, middle_click };

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual Status set_menu(const TrayMenu& menu) = 0;
    virtual Status set_tooltip(const std::string& text) = 0;
    virtual Status set_icon(const RgbaImage& image) = 0;
};

struct TraySpec {
    std::string id;
    std::string tooltip;
    TrayMenu menu;
    std::optional<RgbaImage> icon;
    bool menu_on_left_click = false;
    std::function<void(const std::string& item_id)> on_menu;
    std::function<void(TrayIconEvent)> on_icon;
};

class TrayHost {
public:
    virtual ~TrayHost() = default;
    virtual Result<std::shared_ptr<TrayIcon>> create_tray(TraySpec spec) = 0;
    // The program's own icon at the desktop's standard icon size, when it has one.
    virtual std::optional<RgbaImage> default_window_icon() const = 0;
};

}  // namespace qm::os
