/*
 * Builds the `system_info` answer from a system facts source, squeezing the doubled blanks that
 * empty version parts leave in the system's version text.
 */
#include "lib/system_info.h"

#include "os/system_facts.h"

namespace qm {

std::string collapse_blank_pairs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // An empty version turns "NAME  (BUILD)" into "NAME (BUILD)"; three blanks become two,
        // since each pair is replaced only once.
        if (text.substr(at, 2) == "  ") {
            out.push_back(' ');
            at += 2;
        } else {
            out.push_back(text[at++]);
        }
    }
    return out;
}

std::string system_version_text(const os::SystemVersion& version) {
    return collapse_blank_pairs(version.name + " " + version.version + " (" + version.build + ")");
}

Json system_info(os::SystemFacts* source) {
    Json answer = Json::object();
    // The page reads these two keys whatever system it runs on.
    answer["windows"] = source ? system_version_text(source->system_version()) : std::string();
    answer["webview2"] = source ? source->web_engine_version() : std::string();
    return answer;
}

}  // namespace qm
