#pragma once
// BLAKE2b-512 over bytes that arrive piece by piece.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qm {

class Blake2b512 {
public:
    using Digest = std::array<std::uint8_t, 64>;

    Blake2b512();
    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    // Ends the hash; the object is spent afterwards.
    Digest finish();

private:
    crypto_generichash_state m_state;
};

}  // namespace qm
