// libFuzzer target for the listener's message reader: any bytes a local client sends must end in a
// dropped message or an event that keeps every promise the page relies on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/hook_message.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

bool has_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string cwd;
    auto event = qm::read_agent_message(bytes, &cwd);
    if (!event) return 0;
    require(event->cli == "claude" || event->cli == "codex");
    require(event->session.size() <= qm::max_session_bytes && !has_control(event->session));
    require(event->kind.size() <= qm::max_kind_bytes && !has_control(event->kind));
    require(!event->session.empty() || event->event == "SelfTest");
    require(!event->project);
    // The payload must serialise (valid UTF-8 throughout) and read back as the same message.
    qm::Json payload = qm::to_json(*event);
    qm::Json again = payload;
    again.erase("project");
    again["v"] = 1;
    again["cwd"] = cwd;
    auto round = qm::read_agent_message(again.dump() + "\n");
    require(round && qm::to_json(*round) == payload);
    return 0;
}
