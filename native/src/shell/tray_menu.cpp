#include "shell/tray_menu.h"

#include <algorithm>
#include <cmath>

#include "lib/text.h"

namespace qm {

namespace {

using Item = os::TrayMenuItem;
using Kind = os::TrayMenuItem::Kind;

// The page's texts carry names: each item is one line whatever a name holds, and an override left
// open in one must not reorder what the menu draws after it.
std::string item_text(std::string_view text) { return close_direction_controls(one_line(text)); }

Item action(std::string id, std::string_view text) { return Item{Kind::normal, std::move(id), item_text(text)}; }

Item check(std::string id, std::string_view text, bool checked) {
    return Item{Kind::check, std::move(id), item_text(text), checked};
}

Item separator() { return Item{Kind::separator}; }

// Voice labels come with each "&" doubled, as a menu's text needs it; the model holds what is
// drawn. A single one is no pair and stays.
std::string undouble_ampersands(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') ++i;
    }
    return out;
}

Item status_menu(const TrayState& state) {
    Item menu{Kind::submenu, "status", item_text(state.labels.status)};
    const TrayLabels& l = state.labels;
    const std::pair<const char*, const std::string*> items[] = {
        {"online", &l.online}, {"idle", &l.idle}, {"dnd", &l.dnd}, {"invisible", &l.invisible}};
    for (const auto& [suffix, text] : items)
        menu.children.push_back(check(std::string("status:") + suffix, *text, state.status == suffix));
    return menu;
}

}  // namespace

os::TrayMenu build_tray_menu(const TrayState& state) {
    os::TrayMenu menu;
    menu.push_back(action("open", state.labels.open));
    menu.push_back(separator());
    menu.push_back(check("mute", state.labels.mute, state.muted));
    menu.push_back(check("deafen", state.labels.deafen, state.deafened));
    menu.push_back(status_menu(state));
    if (!state.voice.empty()) {
        menu.push_back(separator());
        Item header = action("voice-header", state.labels.in_voice);
        header.enabled = false;
        menu.push_back(std::move(header));
        std::size_t shown = std::min(state.voice.size(), tray_voice_limit);
        for (std::size_t i = 0; i < shown; ++i) {
            const TrayVoice& voice = state.voice[i];
            menu.push_back(check("voice:" + voice.id, undouble_ampersands(voice.label), voice.current));
        }
    }
    menu.push_back(separator());
    menu.push_back(action("quit", state.labels.quit));
    return menu;
}

void draw_status_dot(os::RgbaImage& image, Rgba fill) {
    if (image.width == 0 || image.height == 0) return;
    if (image.pixels.size() < std::size_t(image.width) * image.height * 4) return;
    // 32-bit floats throughout, so the edge pixels come out as the reference drawing has them.
    float w = float(image.width);
    float h = float(image.height);
    float r = std::max(0.22f * std::min(w, h), 3.0f);
    float cx = w - r - 0.5f;
    float cy = h - r - 0.5f;
    for (std::uint32_t j = 0; j < image.height; ++j) {
        for (std::uint32_t i = 0; i < image.width; ++i) {
            float dx = float(i) + 0.5f - cx;
            float dy = float(j) + 0.5f - cy;
            float d = std::sqrt(dx * dx + dy * dy);
            const Rgba* colour = d <= r - 1.0f ? &fill : d <= r + 0.5f ? &dot_ring : nullptr;
            if (!colour) continue;
            std::uint8_t* px = &image.pixels[(std::size_t(j) * image.width + i) * 4];
            px[0] = colour->r;
            px[1] = colour->g;
            px[2] = colour->b;
            px[3] = colour->a;
        }
    }
}

os::RgbaImage tray_icon_image(const os::RgbaImage& base, const TrayState& state) {
    os::RgbaImage image = base;
    if (state.unread)
        draw_status_dot(image, unread_dot);
    else if (state.in_call)
        draw_status_dot(image, in_call_dot);
    return image;
}

}  // namespace qm
