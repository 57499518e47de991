/*
 * Builds argument error texts and looks up payload members. A byte payload fails every lookup. A
 * payload that is not an object, or lacks the key, yields nullptr, which get reports as missing
 * and optional turns into nullopt.
 */
#include "lib/command.h"

#include <fmt/format.h>

namespace qm {

std::string Args::reject(std::string_view key, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, reason);
}

Result<const Json*> Args::find(std::string_view key) const {
    if (!m_payload)
        return fail(reject(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                            m_command, key)));
    if (!m_payload->is_object()) return static_cast<const Json*>(nullptr);
    auto it = m_payload->find(key);
    if (it == m_payload->end()) return static_cast<const Json*>(nullptr);
    return &*it;
}

}  // namespace qm
