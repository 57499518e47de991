/*
 * Reports whether the outermost JSON object repeats a key by watching parser events. A stack of
 * key lists grows at each object start and shrinks at each end, and only keys at depth one are
 * compared.
 */
#include "lib/json_keys.h"

#include <string>
#include <vector>

#include "lib/json.h"

namespace qm {

bool has_repeated_key(std::string_view text) {
    std::vector<std::vector<std::string>> seen;
    bool repeated = false;
    auto check = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) seen.emplace_back();
        if (event == Json::parse_event_t::object_end && !seen.empty()) seen.pop_back();
        if (event == Json::parse_event_t::key && seen.size() == 1) {
            auto key = parsed.get<std::string>();
            for (const auto& earlier : seen.back()) repeated = repeated || earlier == key;
            seen.back().push_back(std::move(key));
        }
        return true;
    };
    // With exceptions off and the callback always returning true, parsing never throws, and keys
    // seen before any syntax error still count.
    [[maybe_unused]] Json parsed = Json::parse(text, check, false);
    return repeated;
}

}  // namespace qm
