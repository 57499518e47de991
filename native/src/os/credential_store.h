#pragma once
// The user's credential store: small binary blobs kept under a target text, never in plain files.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "lib/secret_bytes.h"

namespace qm::os {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The blob stored under `target`; nullopt when there is none; the store's error text on failure.
    virtual Result<std::optional<SecretBytes>> read(std::string_view target) = 0;

    // Replaces the whole entry of `target`; a failed write leaves the previous entry as it was.
    virtual Status write(std::string_view target, std::span<const unsigned char> blob) = 0;

    // Success also when there is no entry.
    virtual Status remove(std::string_view target) = 0;
};

}  // namespace qm::os
