/*
 * Keeps secrets in entries, keyed by target. Tests seed entries with put, inspect them with text
 * and writes, and set one of the error strings to make the matching call fail.
 */
#pragma once
// An in-memory credential store with scriptable failures and a count of writes.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/credential_store.h"

namespace qm::test {

class FakeCredentialStore : public os::CredentialStore {
public:
    Result<std::optional<SecretBytes>> read(std::string_view target) override {
        // read_error is checked before the lookup. An unknown target is a success with no value.
        if (read_error) return fail(*read_error);
        auto it = entries.find(std::string(target));
        if (it == entries.end()) return std::nullopt;
        return std::optional(SecretBytes(std::span<const unsigned char>(it->second)));
    }
    Status write(std::string_view target, std::span<const unsigned char> blob) override {
        // Counted before the failure check, so a failed write still adds to writes.
        ++writes;
        if (write_error) return fail(*write_error);
        entries[std::string(target)].assign(blob.begin(), blob.end());
        return {};
    }
    Status remove(std::string_view target) override {
        if (remove_error) return fail(*remove_error);
        entries.erase(std::string(target));
        return {};
    }

    // Copies the text's bytes like write does, but leaves writes unchanged.
    void put(const std::string& target, std::string_view text) { entries[target].assign(text.begin(), text.end()); }
    std::optional<std::string> text(const std::string& target) const {
        auto it = entries.find(target);
        if (it == entries.end()) return std::nullopt;
        return std::string(it->second.begin(), it->second.end());
    }

    std::map<std::string, std::vector<unsigned char>> entries;
    std::optional<std::string> read_error, write_error, remove_error;
    int writes = 0;
};

}  // namespace qm::test
