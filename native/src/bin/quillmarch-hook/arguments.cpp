#include "arguments.h"

namespace qm::hook {

bool is_valid_profile_name(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

std::optional<RelayArgs> parse_relay_args(int argc, const char* const* argv) {
    if (argc < 2) return std::nullopt;
    std::string_view cli = argv[1];
    if (cli != "claude" && cli != "codex") return std::nullopt;
    RelayArgs args{std::string(cli)};
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) != "--profile" || i + 1 >= argc) continue;
        // The value is consumed even when refused, so it is never read as an option itself.
        std::string_view value = argv[++i];
        if (is_valid_profile_name(value)) args.profile = value;
    }
    return args;
}

}  // namespace qm::hook
