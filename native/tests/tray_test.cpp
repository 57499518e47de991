/*
 * Tests the tray. It parses the page's JSON state into a tray state, builds the menu model, paints
 * the status dot onto the icon, and runs tray_update and menu clicks against a fake tray host,
 * window and event sink. TrayApp wires the fakes into TestApp's services before create_tray is
 * called. Tests then keep a reference to the host's last created tray and inspect its tooltip,
 * menu, icon and counters after each command. outline flattens a menu into one string per item, so
 * a whole menu can be compared in one assertion.
 */
#include "shell/tray.h"

#include <gtest/gtest.h>

#include "fakes/fake_event_sink.h"
#include "fakes/fake_main_window.h"
#include "fakes/fake_tray_host.h"
#include "fakes/test_app.h"
#include "shell/tray_menu.h"

namespace {

using qm::Json;
using qm::os::RgbaImage;
using qm::os::TrayIconEvent;
using qm::os::TrayMenuItem;
using qm::test::FakeEventSink;
using qm::test::FakeMainWindow;
using qm::test::FakeTrayHost;
using qm::test::TestApp;
using Kind = TrayMenuItem::Kind;

// German labels, so a page-supplied label can be told apart from the built-in English menu.
Json labels_json() {
    return Json{{"open", "Öffnen"},
                {"mute", "Stumm"},
                {"deafen", "Taub"},
                {"status", "Status"},
                {"online", "Online"},
                {"idle", "Abwesend"},
                {"dnd", "Bitte nicht stören"},
                {"invisible", "Unsichtbar"},
                {"quit", "Beenden"},
                {"inVoice", "Im Sprachkanal"}};
}

// A complete, valid state: muted on, deafened off, status dnd, nothing unread and no call. It has
// no voice key, which parses as an empty voice list.
Json state_json() {
    return Json{{"labels", labels_json()}, {"tooltip", "3 ungelesen"}, {"muted", true},  {"deafened", false},
                {"status", "dnd"},         {"unread", false},          {"inCall", false}};
}

// Fills w×h pixels with RGBA 1,2,3,4, a colour the dot never paints, so every changed pixel shows.
RgbaImage solid(std::uint32_t w, std::uint32_t h) {
    RgbaImage image{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), {1, 2, 3, 4});
    return image;
}

// Reads the four bytes of column i, row j from the row-major buffer; for a 32-wide image, (24,24)
// starts at byte (24*32+24)*4 = 3168. The caller keeps i and j inside the image.
std::array<std::uint8_t, 4> pixel(const RgbaImage& image, std::uint32_t i, std::uint32_t j) {
    const std::uint8_t* p = &image.pixels[(j * image.width + i) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// "kind id text [x] [off]" per item, submenus indented.
std::vector<std::string> outline(const qm::os::TrayMenu& menu, const std::string& indent = "") {
    std::vector<std::string> lines;
    for (const auto& item : menu) {
        // Separators print as "---" with no id.
        if (item.kind == Kind::separator) {
            lines.push_back(indent + "---");
            continue;
        }
        std::string line = indent + item.id + " " + item.text;
        // Only check items get a mark, so the Status parent and the voice header show none.
        if (item.kind == Kind::check) line += item.checked ? " [x]" : " [ ]";
        // A disabled item, such as the voice header, is marked " (off)".
        if (!item.enabled) line += " (off)";
        lines.push_back(line);
        // Children recurse with two more spaces and follow their parent in order.
        for (auto& child : outline(item.children, indent + "  ")) lines.push_back(child);
    }
    return lines;
}

// Bundles TestApp with its fakes. The services hold pointers to this object's own members, so they
// stay valid only while this TrayApp exists.
struct TrayApp {
    TestApp t;
    FakeTrayHost host;
    FakeMainWindow window;
    FakeEventSink events;
    explicit TrayApp(const std::string& name, const std::string& profile = "default") : t(name, profile) {
        t.services.tray = &host;
        t.services.window = &window;
        t.services.events = &events;
    }
};

// Unknown keys such as future are ignored, and voice is optional. Each failing case changes one
// key of a valid state, and the error names the innermost field, such as inVoice inside labels.
TEST(TrayState, ReadsThePagesStateAndRejectsMissingOrIllTypedKeys) {
    auto full = state_json();
    full["voice"] = Json::array({Json{{"id", "42"}, {"label", "Lobby"}, {"current", true}}});
    full["future"] = "ignored";
    auto state = qm::parse_tray_state(full);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->labels.in_voice, "Im Sprachkanal");
    EXPECT_EQ(state->voice, (std::vector<qm::TrayVoice>{{"42", "Lobby", true}}));
    EXPECT_TRUE(qm::parse_tray_state(state_json())->voice.empty());

    struct Case {
        std::function<void(Json&)> change;
        const char* error;
    };
    const Case cases[] = {
        {[](Json& j) { j["labels"].erase("inVoice"); }, "missing field `inVoice`"},
        {[](Json& j) { j.erase("inCall"); }, "missing field `inCall`"},
        {[](Json& j) { j["muted"] = "yes"; }, "invalid type: string \"yes\", expected a boolean"},
        {[](Json& j) {
             j["voice"] = Json::array({Json{{"id", "1"}, {"label", "x"}}});
         },
         "missing field `current`"},
        {[](Json& j) { j["labels"] = Json::array(); }, "invalid type: sequence, expected struct TrayLabels"},
    };
    // Each case starts from a fresh state, so the changes never add up.
    for (const auto& c : cases) {
        Json j = state_json();
        c.change(j);
        auto parsed = qm::parse_tray_state(j);
        ASSERT_FALSE(parsed) << c.error;
        EXPECT_EQ(parsed.error(), c.error);
    }
}

// The built-in state gives English text with online checked, and no voice section because there
// are no channels.
TEST(TrayMenu, BuiltInStateGivesTheEnglishMenu) {
    EXPECT_EQ(outline(qm::build_tray_menu(qm::default_tray_state())),
              (std::vector<std::string>{"open Open Quillmarch", "---", "mute Mute [ ]", "deafen Deafen [ ]",
                                        "status Status", "  status:online Online [x]", "  status:idle Away [ ]",
                                        "  status:dnd Do not disturb [ ]", "  status:invisible Invisible [ ]", "---",
                                        "quit Quit"}));
}

// Status "away" matches none of the four submenu items, so none is checked. Ten channels are
// added, but the expected outline lists only voice:0 to voice:7, each with its current flag as the
// check. The voice section is a separator, a disabled header with the in_voice label, the
// channels, then the separator before quit.
TEST(TrayMenu, ChecksAndVoiceChannels) {
    auto state = *qm::parse_tray_state(state_json());
    state.status = "away";
    state.deafened = true;
    for (int i = 0; i < 10; ++i) state.voice.push_back({std::to_string(i), "Channel " + std::to_string(i), i == 7});
    EXPECT_EQ(outline(qm::build_tray_menu(state)), (std::vector<std::string>{"open Öffnen",
                                                                             "---",
                                                                             "mute Stumm [x]",
                                                                             "deafen Taub [x]",
                                                                             "status Status",
                                                                             "  status:online Online [ ]",
                                                                             "  status:idle Abwesend [ ]",
                                                                             "  status:dnd Bitte nicht stören [ ]",
                                                                             "  status:invisible Unsichtbar [ ]",
                                                                             "---",
                                                                             "voice-header Im Sprachkanal (off)",
                                                                             "voice:0 Channel 0 [ ]",
                                                                             "voice:1 Channel 1 [ ]",
                                                                             "voice:2 Channel 2 [ ]",
                                                                             "voice:3 Channel 3 [ ]",
                                                                             "voice:4 Channel 4 [ ]",
                                                                             "voice:5 Channel 5 [ ]",
                                                                             "voice:6 Channel 6 [ ]",
                                                                             "voice:7 Channel 7 [x]",
                                                                             "---",
                                                                             "quit Beenden"}));
    // Without channels the outline has 11 lines: open, separator, mute, deafen, status, four
    // status items, separator and quit. Index 7 is status:dnd.
    state.status = "dnd";
    state.voice.clear();
    auto lines = outline(qm::build_tray_menu(state));
    EXPECT_EQ(lines[7], "  status:dnd Bitte nicht stören [x]");
    EXPECT_EQ(lines.size(), 11u);  // no separator and no header without voice channels
}

// Voice labels carry other people's names: whatever direction control a name leaves open is closed
// at the label's end; balanced texts stay as they are.
TEST(TrayMenu, ALabelCannotReorderWhatFollowsIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"Ann\u202Egnp.exe", "Ann\u202Egnp.exe\u202C"},
        {"a\u2067b", "a\u2067b\u2069"},
        {"\u202Bx\u2066y", "\u202Bx\u2066y\u2069\u202C"},
        {"\u2068Ann\u2069 \u00B7 Lobby", "\u2068Ann\u2069 \u00B7 Lobby"},
        {"\u2066a\u202Eb\u2069c", "\u2066a\u202Eb\u2069c"},  // the isolate's end closes what it holds
        {"\u202Ea\u2069", "\u202Ea\u2069\u202C"},            // no isolate to end
        {"\u2066a\u202C", "\u2066a\u202C\u2069"},            // nothing to pop inside the isolate
        {"\u202Ea\u202Cb", "\u202Ea\u202Cb"},
        {"\u202Ea\nb", "\u202Ea b\u202C"},  // the line end is a blank: no new paragraph ends it
        {"cut \xE2\x80", "cut \xE2\x80"},
    };
    for (const auto& [label, shown] : cases) {
        auto state = *qm::parse_tray_state(state_json());
        state.voice.push_back({"1", label, false});
        state.labels.in_voice = label;
        auto lines = outline(qm::build_tray_menu(state));
        EXPECT_EQ(lines.at(10), "voice-header " + shown + " (off)") << label;
        EXPECT_EQ(lines.at(11), "voice:1 " + shown + " [ ]") << label;
    }
}

// Names can hold any character: every item stays one line, and a NUL cuts nothing off.
TEST(TrayMenu, EveryItemIsOneLine) {
    using namespace std::string_literals;
    // Each control character becomes one space, so CR LF gives two spaces and ESC a space while
    // "[31m" stays as text. The s suffix keeps the embedded NUL, which is blanked instead of
    // ending the text.
    const std::pair<std::string, std::string> cases[] = {
        {"Lo\nun\r\nge\tx\x1B[31m", "Lo un  ge x [31m"},
        {"\u2068a\0b\u2069 \u00B7 \u2068Ann\u2069"s, "\u2068a b\u2069 \u00B7 \u2068Ann\u2069"},
        {"a\x7F" "b\u0085c\u009Bd\u00A0e", "a b c d\u00A0e"},  // DEL and C1 blank; no-break space stays
        {"\u2068Ann\n", "\u2068Ann \u2069"},                       // the isolate still closed
    };
    for (const auto& [label, shown] : cases) {
        auto state = *qm::parse_tray_state(state_json());
        state.voice.push_back({"1", label, false});
        state.labels.quit = label;
        state.labels.status = label;
        auto lines = outline(qm::build_tray_menu(state));
        EXPECT_EQ(lines.at(4), "status " + shown) << label;
        EXPECT_EQ(lines.at(11), "voice:1 " + shown + " [ ]") << label;
        EXPECT_EQ(lines.back(), "quit " + shown) << label;
    }
}

// The page doubles each "&" of a voice label, as a menu's text needs it; the menu model holds what
// is drawn, so the pair is one "&" again. The other labels come as they are drawn.
TEST(TrayMenu, VoiceLabelsComeWithTheirAmpersandsDoubled) {
    // Each "&&" pair in a voice label becomes one "&", scanning left to right, and a lone "&"
    // stays.
    const std::pair<std::string, std::string> cases[] = {
        {"R&&D \u00B7 Q&&A", "R&D \u00B7 Q&A"},
        {"&&&&", "&&"},
        {"a & b", "a & b"},  // a single one is no pair: drawn as it is
        {"dev_ops &&", "dev_ops &"},
    };
    for (const auto& [label, shown] : cases) {
        auto state = *qm::parse_tray_state(state_json());
        state.voice.push_back({"1", label, false});
        state.labels.mute = label;
        auto lines = outline(qm::build_tray_menu(state));
        EXPECT_EQ(lines.at(11), "voice:1 " + shown + " [ ]") << label;
        // The mute label keeps its doubled ampersands: only voice labels are un-doubled.
        EXPECT_EQ(lines.at(2), "mute " + label + " [x]") << label;
    }
}

// plain is solid()'s fill; red and green are the unread and in-call colours checked at the end,
// and ring is the border colour.
TEST(TrayIconDot, PaintsFillAndRingAtTheComputedRadius) {
    const std::array<std::uint8_t, 4> plain{1, 2, 3, 4}, red{255, 69, 58, 255}, green{48, 209, 88, 255},
        ring{20, 20, 22, 255};
    struct Case {
        std::uint32_t size;
        std::uint32_t i, j;
        std::array<std::uint8_t, 4> expected;
    };
    // 32 × 32: r = 7.04, centre (24.46, 24.46); 16 × 16: r = 3.52, centre (11.98, 11.98).
    const Case cases[] = {
        {32, 24, 24, red},    // the centre
        {32, 31, 31, plain},  // corner, d = 9.65
        {32, 30, 24, ring},   // d = 6.0401: just beyond the fill's 6.04
        {32, 29, 24, red},    // d = 5.04
        {32, 31, 24, ring},   // d = 7.04
        {32, 24, 16, plain},  // d = 7.96
        {32, 24, 17, ring},   // d = 6.96
        {32, 17, 24, ring},   // d = 6.96
        {32, 16, 24, plain}, {32, 0, 0, plain}, {16, 11, 11, red}, {16, 15, 11, ring},  // d = 3.55
        {16, 14, 11, ring},                      // d = 2.565, beyond the fill's 2.52
        {16, 13, 11, red},                       // d = 1.59
        {16, 15, 15, plain}, {16, 8, 11, ring},  // d = 3.51
        {16, 7, 11, plain},                      // d = 4.51, beyond the ring's 4.02
    };
    // Distances are measured from pixel centres (i+0.5, j+0.5). For (30,24) at size 32, dx =
    // 30.5-24.46 = 6.04 and dy = 0.04, so d = 6.0401. The fill reaches r-1 and the ring about
    // r+0.5, as 2.52 and 4.02 for r = 3.52 show. Each case starts from a fresh image, so only one
    // drawing is checked.
    for (const auto& c : cases) {
        RgbaImage image = solid(c.size, c.size);
        qm::draw_status_dot(image, qm::unread_dot);
        EXPECT_EQ(pixel(image, c.i, c.j), c.expected) << c.size << " at " << c.i << "," << c.j;
    }
    // The choice of colour: unread wins over the call, neither leaves the plain icon.
    auto state = qm::default_tray_state();
    // tray_icon_image leaves base as it is and returns the painted copy, so one base serves all
    // three checks.
    RgbaImage base = solid(32, 32);
    state.unread = true;
    state.in_call = true;
    EXPECT_EQ(pixel(qm::tray_icon_image(base, state), 24, 24), red);
    state.unread = false;
    EXPECT_EQ(pixel(qm::tray_icon_image(base, state), 24, 24), green);
    state.in_call = false;
    // With neither flag set, the result equals the base pixel for pixel.
    EXPECT_EQ(qm::tray_icon_image(base, state), base);
    RgbaImage empty{0, 0, {}};
    // A zero-sized image is accepted and stays empty.
    qm::draw_status_dot(empty, qm::unread_dot);
    EXPECT_TRUE(empty.pixels.empty());
}

TEST(TrayUpdate, ReplacesMenuTooltipAndIcon) {
    TrayApp a("tray-update");
    // Before create_tray there is no tray, so tray_update answers no_tray.
    EXPECT_EQ(*a.t.call("tray_update", Json{{"state", state_json()}}).error, "no_tray");

    // The window icon set on the host becomes the tray's starting icon, and tray_update draws the
    // dot on it.
    a.host.window_icon = solid(32, 32);
    ASSERT_TRUE(qm::create_tray(a.t.app));
    auto& tray = *a.host.last;
    EXPECT_EQ(tray.spec.id, "main");
    EXPECT_EQ(tray.tooltip, "Quillmarch");
    EXPECT_FALSE(tray.spec.menu_on_left_click);
    EXPECT_EQ(tray.icon, solid(32, 32));

    Json state = state_json();
    state["unread"] = true;
    // A successful tray_update answers null and replaces tooltip, menu and icon together.
    ASSERT_EQ(*a.t.call("tray_update", Json{{"state", state}}).value, nullptr);
    EXPECT_EQ(tray.tooltip, "3 ungelesen");
    EXPECT_EQ(outline(tray.menu)[0], "open Öffnen");
    EXPECT_EQ(pixel(*tray.icon, 24, 24), (std::array<std::uint8_t, 4>{255, 69, 58, 255}));

    // The tooltip gets the same direction closing as menu labels: an open override gains U+202C.
    state["tooltip"] = "Ann\u202E";
    ASSERT_EQ(*a.t.call("tray_update", Json{{"state", state}}).value, nullptr);
    EXPECT_EQ(tray.tooltip, "Ann\u202E\u202C");

    // An empty tooltip falls back to the app's name, and unread=false restores the plain window
    // icon.
    state["tooltip"] = "";
    state["unread"] = false;
    ASSERT_EQ(*a.t.call("tray_update", Json{{"state", state}}).value, nullptr);
    EXPECT_EQ(tray.tooltip, "Quillmarch");
    EXPECT_EQ(tray.icon, solid(32, 32));
}

// A profile other than default appends its name in parentheses, to both the page's tooltip and the
// fallback name.
TEST(TrayUpdate, AnotherProfileNamesItselfInTheTooltip) {
    TrayApp a("tray-profile", "work");
    ASSERT_TRUE(qm::create_tray(a.t.app));
    auto& tray = *a.host.last;
    EXPECT_EQ(tray.tooltip, "Quillmarch (work)");
    Json state = state_json();
    state["unread"] = true;
    ASSERT_EQ(*a.t.call("tray_update", Json{{"state", state}}).value, nullptr);
    EXPECT_EQ(tray.tooltip, "3 ungelesen (work)");
    state["tooltip"] = "";
    ASSERT_EQ(*a.t.call("tray_update", Json{{"state", state}}).value, nullptr);
    EXPECT_EQ(tray.tooltip, "Quillmarch (work)");
}

// A state that fails to parse is reported with the argument and command names, and the tray stays
// untouched.
TEST(TrayUpdate, ArgumentErrorsChangeNothingAndShellErrorsKeepEarlierSteps) {
    TrayApp a("tray-errors");
    ASSERT_TRUE(qm::create_tray(a.t.app));
    auto& tray = *a.host.last;
    Json bad = state_json();
    bad["labels"].erase("quit");
    EXPECT_EQ(*a.t.call("tray_update", Json{{"state", bad}}).error,
              "invalid args `state` for command `tray_update`: missing field `quit`");
    EXPECT_EQ(tray.tooltip, "Quillmarch");

    // When the host refuses the tooltip, that error is the answer. The menu was already replaced,
    // so it is set before the tooltip.
    tray.tooltip_error = "tooltip refused";
    EXPECT_EQ(*a.t.call("tray_update", Json{{"state", state_json()}}).error, "tooltip refused");
    EXPECT_EQ(outline(tray.menu)[0], "open Öffnen");
    EXPECT_EQ(tray.icon_sets, 0);
}

// With no window icon on the host, tray_update never sets an icon, even with unread on.
TEST(TrayUpdate, WithoutAWindowIconTheIconStaysAsItIs) {
    TrayApp a("tray-no-icon");
    ASSERT_TRUE(qm::create_tray(a.t.app));
    Json state = state_json();
    state["unread"] = true;
    ASSERT_EQ(*a.t.call("tray_update", Json{{"state", state}}).value, nullptr);
    EXPECT_EQ(a.host.last->icon_sets, 0);
    EXPECT_FALSE(a.host.last->icon);
}

// create_tray passes the host's error on, and the shell's tray_icon state stays empty.
TEST(TrayCreate, AFailingHostFailsSetup) {
    TrayApp a("tray-create");
    a.host.create_error = "no notification area";
    auto created = qm::create_tray(a.t.app);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), "no notification area");
    EXPECT_FALSE(a.t.states.shell.tray_icon.value);
}

// Menu ids other than open and quit go to the page as "tray" events carrying the id. open
// unminimizes, shows and focuses the window.
TEST(TrayClicks, OpenAndQuitActOtherItemsReachThePage) {
    TrayApp a("tray-clicks");
    ASSERT_TRUE(qm::create_tray(a.t.app));
    auto& spec = a.host.last->spec;
    spec.on_menu("voice:1234567890123");
    spec.on_menu("status:idle");
    spec.on_menu("open");
    EXPECT_EQ(a.window.calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
    spec.on_icon(TrayIconEvent::right_click);
    spec.on_icon(TrayIconEvent::double_click);
    EXPECT_EQ(a.window.calls.size(), 3u);
    // Right and double clicks leave the window alone, while a left click repeats the three open
    // calls.
    spec.on_icon(TrayIconEvent::left_click);
    EXPECT_EQ(a.window.calls.size(), 6u);
    // quit sets the quitting flag, emits quit-requested and asks the window for a bounded exit.
    spec.on_menu("quit");
    EXPECT_TRUE(a.t.states.shell.quitting.load());
    // The page is told first, to write what it has pending; the program ends by itself after a bound.
    EXPECT_EQ(a.window.calls.back(), "exit 0 after 1500 ms");
    EXPECT_EQ(a.events.payloads("tray"), (std::vector<Json>{"voice:1234567890123", "status:idle"}));
    // Three events in all: the two tray payloads, then quit-requested last.
    EXPECT_EQ(a.events.events().size(), 3u);
    EXPECT_EQ(a.events.events().back().first, "quit-requested");
}

}  // namespace
