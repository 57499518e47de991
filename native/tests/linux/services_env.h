#pragma once
// Tests against the real desktop services run only inside scripts/with-services.
#include <gtest/gtest.h>

#include <cstdlib>

#define QM_REQUIRE_SERVICES()                                                                 \
    do {                                                                                      \
        if (!std::getenv("QM_SERVICES_INNER")) GTEST_SKIP() << "needs scripts/with-services"; \
    } while (0)
