/*
 * Turns the page's JSON into a Toast with strict field checks, then builds the toast XML from it.
 * Attributes and texts are escaped, title and body are shortened by character, and at most
 * TOAST_MAX_ACTIONS buttons are written.
 */
#include "platform/toast/toast.h"

#include <algorithm>

#include "lib/json_read.h"
#include "lib/text.h"

namespace qm {

namespace {

Result<ToastAction> read_action(const Json& value) {
    QM_TRY_VOID(json_read::expect_object(value, "ToastAction"));
    ToastAction action;
    // Both fields are required strings; a missing or mistyped field ends the read with its error.
    action.label = QM_TRY(json_read::field(value, "label", json_read::as_string));
    action.args = QM_TRY(json_read::field(value, "args", json_read::as_string));
    return action;
}

Result<std::vector<ToastAction>> read_actions(const Json& value) { return json_read::as_vec(value, read_action); }

// Bytes of the character at `at`; a stray byte counts as one character of its own.
std::size_t char_bytes(std::string_view text, std::size_t at) {
    // Without the floor of one, a byte that starts no valid character would add zero and the scan
    // would never advance.
    return std::max<std::size_t>(1, utf8_char_length(text, at));
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += escape_xml(value);
    out += '"';
}

}  // namespace

Result<Toast> read_toast(const Json& value) {
    QM_TRY_VOID(json_read::expect_object(value, "Toast"));
    Toast toast;
    toast.title = QM_TRY(json_read::field(value, "title", json_read::as_string));
    toast.body = QM_TRY(json_read::field(value, "body", json_read::as_string));
    toast.tag = QM_TRY(json_read::field(value, "tag", json_read::as_string));
    toast.args = QM_TRY(json_read::field(value, "args", json_read::as_string));
    // An absent actions field gives an empty list; a present one must be an array of valid
    // actions, or the whole toast fails.
    toast.actions =
        QM_TRY(json_read::optional_field(value, "actions", read_actions)).value_or(std::vector<ToastAction>{});
    toast.call = QM_TRY(json_read::optional_field(value, "call", json_read::as_bool)).value_or(false);
    return toast;
}

std::string shorten_text(std::string_view text, std::size_t limit) {
    // A limit of zero leaves nothing, not even the ellipsis.
    if (limit == 0) return {};
    std::size_t count = 0;
    std::size_t keep = 0;  // bytes of the first limit - 1 characters
    for (std::size_t at = 0; at < text.size(); at += char_bytes(text, at)) {
        ++count;
        // Example with limit 3 on "abcd": keep is set to 2 at the third character, and the fourth
        // makes the result "ab…"; "abc" comes back unchanged.
        if (count == limit) keep = at;
        if (count > limit) return std::string(text.substr(0, keep)) + "\u2026";
    }
    return std::string(text);
}

std::string escape_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\t':
            case '\n':
                out += c;
                break;
            default:
                // Control bytes other than tab and line feed become blanks, carriage return
                // included; bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole.
                out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
        }
    }
    return out;
}

std::string compose_toast_xml(const Toast& toast) {
    std::string xml = "<toast";
    append_attribute(xml, "launch", toast.args);
    append_attribute(xml, "activationType", "foreground");
    // Only call toasts get the incoming-call scenario; every toast is silent and opens in the
    // foreground.
    if (toast.call) append_attribute(xml, "scenario", "incomingCall");
    xml += "><visual><binding template=\"ToastGeneric\"><text>";
    xml += escape_xml(shorten_text(toast.title, TOAST_TITLE_LIMIT));
    xml += "</text><text>";
    xml += escape_xml(shorten_text(toast.body, TOAST_BODY_LIMIT));
    xml += "</text></binding></visual><audio silent=\"true\"/>";
    if (!toast.actions.empty()) {
        xml += "<actions>";
        // Actions past the fifth are dropped, matching the buttons that make_notice builds.
        const std::size_t shown = std::min(toast.actions.size(), TOAST_MAX_ACTIONS);
        for (std::size_t i = 0; i < shown; ++i) {
            xml += "<action";
            append_attribute(xml, "content", toast.actions[i].label);
            append_attribute(xml, "arguments", toast.actions[i].args);
            append_attribute(xml, "activationType", "foreground");
            xml += "/>";
        }
        xml += "</actions>";
    }
    xml += "</toast>";
    return xml;
}

}  // namespace qm
