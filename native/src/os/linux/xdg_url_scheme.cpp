#include "os/linux/xdg_url_scheme.h"

#include "os/linux/xdg_autostart.h"

namespace qm::os::linux_shell {

namespace {

constexpr std::string_view link_argument = " \"%1\"";

// No character an Exec line reserves: such a path stands unquoted, the form xdg-open's own reading
// of desktop entries (on desktops without a session of their own) understands.
bool plain_word(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("/._+-,=@:").find(c) != std::string_view::npos;
        if (!plain) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> url_handler_exec_line(std::string_view command) {
    if (!command.ends_with(link_argument)) return std::nullopt;
    std::string_view quoted = command.substr(0, command.size() - link_argument.size());
    if (quoted.size() > 2 && quoted.front() == '"' && quoted.back() == '"' &&
        plain_word(quoted.substr(1, quoted.size() - 2)))
        return std::string(quoted.substr(1, quoted.size() - 2)) + " %u";
    auto program = desktop_exec_line(quoted);
    // One word only: the program itself, with no arguments of its own.
    if (!program || program->find("\" \"") != std::string::npos) return std::nullopt;
    return *program + " %u";
}

std::optional<std::string> url_handler_program(std::string_view command) {
    if (!command.ends_with(link_argument)) return std::nullopt;
    std::string_view quoted = command.substr(0, command.size() - link_argument.size());
    if (quoted.size() < 3 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
    return std::string(quoted.substr(1, quoted.size() - 2));
}

std::optional<std::string> exec_program(std::string_view exec) {
    std::string word;
    if (!exec.empty() && exec.front() == '"') {
        // Inside quotes a backslash escapes the next character.
        for (std::size_t i = 1; i < exec.size(); ++i) {
            if (exec[i] == '"') return word.empty() ? std::nullopt : std::optional(word);
            if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
            word += exec[i];
        }
        return std::nullopt;
    }
    word = std::string(exec.substr(0, exec.find(' ')));
    return word.empty() ? std::nullopt : std::optional(word);
}

std::string url_handler_entry_text(std::string_view exec) {
    return hidden_entry_text("Quillmarch", exec, "MimeType=" + std::string(url_scheme_mime_type) + ";\n");
}

}  // namespace qm::os::linux_shell
