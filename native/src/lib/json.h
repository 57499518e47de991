#pragma once
#include <nlohmann/json.hpp>

namespace qm {
// Key order matters wherever an answer's keys are listed in order, so every JSON value we write keeps
// insertion order.
using Json = nlohmann::ordered_json;
}  // namespace qm
