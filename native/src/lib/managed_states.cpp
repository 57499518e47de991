/*
 * Sets the start-up fields: the profile directory and the shell's data directory are both
 * data_dir, logs go in its logs subfolder, and the pending invite is stored directly without
 * taking its lock.
 */
#include "lib/managed_states.h"

namespace qm {

void init_managed_states(ManagedStates& states, const std::string& profile, const std::filesystem::path& data_dir,
                         bool start_minimized, std::optional<std::string> pending_invite) {
    states.shell.data_dir = data_dir;
    states.diag.logs_dir = data_dir / "logs";
    states.pending_invite.url.value = std::move(pending_invite);
    states.profile.name = profile;
    states.profile.dir = data_dir;
    states.profile.start_minimized = start_minimized;
}

}  // namespace qm
