/*
 * Appends a non-default profile's name to a label.
 */
#include "shell/profile_label.h"

namespace qm {

std::string profile_label(std::string_view text, std::string_view profile) {
    std::string label(text);
    // An empty profile counts as the default.
    if (!profile.empty() && profile != "default") label.append(" (").append(profile).append(")");
    return label;
}

}  // namespace qm
