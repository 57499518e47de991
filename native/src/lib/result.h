#pragma once
// Failures are values: every fallible operation answers Result<T>, whose error is the exact text
// that reaches the page (or the log) unchanged.
#include <expected>
#include <string>
#include <utility>

namespace qm {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace qm

// Propagate a failure to the caller; yields the value otherwise (GNU statement expression).
#define QM_TRY(expr)                                                  \
    ({                                                                \
        auto&& _qm_try_result = (expr);                               \
        if (!_qm_try_result) return ::qm::fail(std::move(_qm_try_result).error()); \
        std::move(_qm_try_result).value();                            \
    })

// For results without a value.
#define QM_TRY_VOID(expr)                                             \
    do {                                                              \
        auto&& _qm_try_result = (expr);                               \
        if (!_qm_try_result) return ::qm::fail(std::move(_qm_try_result).error()); \
    } while (0)
