#include "lib/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>

#include "lib/atomic_file.h"
#include "lib/command_table.h"
#include "lib/json.h"
#include "lib/text.h"

namespace qm {

namespace {

constexpr const char* SETTINGS_FILE = "settings.json";

// Checks form and depth without building the value, so a deep or large text costs no tree. Notes
// the top-level "language" on the way.
class FormCheck : public nlohmann::json_sax<Json> {
public:
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t& text) override {
        if (m_depth == 1 && m_language_key) {
            m_language = text;
            m_language_key = false;
        }
        return true;
    }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return value(), enter(); }
    bool key(string_t& name) override {
        if (m_depth == 1) m_language_key = name == "language";
        return true;
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return value(), enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    // "de" or "en" when the settings choose one.
    std::string language() const { return m_language == "de" || m_language == "en" ? m_language : std::string(); }

private:
    // Any value of the top-level "language" but a string counts as no choice.
    bool value() {
        if (m_depth == 1 && m_language_key) {
            m_language.clear();
            m_language_key = false;
        }
        return true;
    }
    bool enter() { return ++m_depth <= SETTINGS_MAX_DEPTH; }
    bool leave() {
        --m_depth;
        return true;
    }
    int m_depth = 0;
    bool m_language_key = false;
    std::string m_language;
};

std::mutex language_mutex;
std::string language_chosen;

void remember_language(std::string_view json) {
    FormCheck check;
    const bool ok = Json::sax_parse(json, &check, nlohmann::json::input_format_t::json, true, false);
    std::lock_guard lock(language_mutex);
    language_chosen = ok ? check.language() : std::string();
}

// Plain reads: a stream would throw on a folder in the file's place.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[16'384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ::close(fd);
            if (got < 0) return std::nullopt;
            return text;
        }
        text.append(buffer, std::size_t(got));
    }
}

Result<Json> settings_load(App& app, CommandCall&) {
    std::string text = load_settings(app.states.shell.data_dir);
    remember_language(text);
    return Json(std::move(text));
}

Result<Json> settings_save(App& app, CommandCall& call) {
    std::string json = QM_TRY(call.args.string("json"));
    QM_TRY_VOID(save_settings(app.states.shell.data_dir, json));
    remember_language(json);
    return Json(nullptr);
}

}  // namespace

std::string load_settings(const std::filesystem::path& data_dir) {
    auto text = read_whole_file(data_dir / SETTINGS_FILE);
    if (!text || !is_valid_utf8(*text)) return "{}";
    return std::move(*text);
}

bool is_settings_json(std::string_view text) {
    // The parser would skip a byte-order mark, which is no JSON white space.
    if (text.starts_with("\xEF\xBB\xBF")) return false;
    FormCheck check;
    return Json::sax_parse(text, &check, nlohmann::json::input_format_t::json, true, false);
}

Status save_settings(const std::filesystem::path& data_dir, std::string_view json) {
    // The size comes first so an oversized text is never parsed.
    if (json.size() > SETTINGS_MAX_BYTES || !is_settings_json(json)) return fail("invalid_settings");
    return write_file_atomic(data_dir / SETTINGS_FILE, json);
}

std::string chosen_language() {
    std::lock_guard lock(language_mutex);
    return language_chosen;
}

void register_settings_commands(CommandTable& table) {
    table.add("settings_load", CommandMode::sync, settings_load);
    table.add("settings_save", CommandMode::sync, settings_save);
}

}  // namespace qm
