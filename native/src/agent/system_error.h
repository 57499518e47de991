#pragma once
// File, pipe and process failures are reported as the system's message and " (os error N)".
#include <cstring>
#include <string>

namespace qm {

inline std::string system_error_text(int code) {
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be `buffer`.
    const char* message = ::strerror_r(code, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace qm
