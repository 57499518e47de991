#pragma once
// The system and web engine versions shown on the settings page and written into the report.
#include <string>
#include <string_view>

#include "lib/json.h"

namespace qm {

namespace os {
class SystemFacts;
struct SystemVersion;
}  // namespace os

// Each pair of blanks becomes one blank, in one pass from the left.
std::string collapse_blank_pairs(std::string_view text);

// "NAME VERSION (BUILD)"; an empty version leaves no double blank.
std::string system_version_text(const os::SystemVersion& version);

// The answer of `system_info`: {windows, webview2}; both empty without a source.
Json system_info(os::SystemFacts* source);

}  // namespace qm
