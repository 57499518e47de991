#include "lib/blake2b.h"

namespace qm {

Blake2b512::Blake2b512() {
    // sodium_init only picks faster code paths; the hash is the same without it.
    (void)sodium_init();
    crypto_generichash_init(&m_state, nullptr, 0, std::tuple_size_v<Digest>);
}

void Blake2b512::update(std::span<const std::uint8_t> bytes) {
    crypto_generichash_update(&m_state, bytes.data(), bytes.size());
}

void Blake2b512::update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Blake2b512::Digest Blake2b512::finish() {
    Digest digest{};
    crypto_generichash_final(&m_state, digest.data(), digest.size());
    return digest;
}

}  // namespace qm
