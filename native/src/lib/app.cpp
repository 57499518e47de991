/*
 * Builds the async runtime on first use, once, even when first calls race.
 */
#include "lib/app.h"

namespace qm {

AsyncRuntime& App::runtime() {
    std::call_once(m_runtime_once, [this] { m_runtime = std::make_unique<AsyncRuntime>(); });
    return *m_runtime;
}

}  // namespace qm
