#pragma once
// The credential store over the freedesktop Secret Service (libsecret).
#include <memory>

#include "os/credential_store.h"

namespace qm::os {

// Entries live in the default collection, one item per target. Nothing is ever written to plain
// files: when no Secret Service answers, every call fails with the service's error text.
std::unique_ptr<CredentialStore> make_secret_service_store();

}  // namespace qm::os
