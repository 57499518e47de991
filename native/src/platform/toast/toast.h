#pragma once
// A desktop notification as the page asks for it, and the toast document built from it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace qm {

inline constexpr std::string_view TOAST_APP_ID = "app.quillmarch.desktop";
inline constexpr std::string_view TOAST_GROUP = "qm";
// The toast icon in the profile's data folder, written by setup.
inline constexpr std::string_view TOAST_ICON_FILE = "toast-icon.png";
inline constexpr std::size_t TOAST_TITLE_LIMIT = 120;
inline constexpr std::size_t TOAST_BODY_LIMIT = 300;
inline constexpr std::size_t TOAST_TAG_LIMIT = 64;
inline constexpr std::size_t TOAST_MAX_ACTIONS = 5;

struct ToastAction {
    std::string label;
    std::string args;
};

struct Toast {
    std::string title;
    std::string body;
    std::string tag;
    std::string args;
    std::vector<ToastAction> actions;
    bool call = false;
};

// Strict: title, body, tag and args are required strings; actions and call may be absent or null.
Result<Toast> read_toast(const Json& value);

// At most `limit` characters (Unicode scalar values): a longer text keeps limit - 1 of them and
// ends with "…".
std::string shorten_text(std::string_view text, std::size_t limit);

// Markup characters as entities; control characters other than tab and line feed become blanks.
std::string escape_xml(std::string_view text);

// The toast document: no declaration, no white space between elements.
std::string compose_toast_xml(const Toast& toast);

}  // namespace qm
