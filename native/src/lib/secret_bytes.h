#pragma once
// A fixed-size byte buffer for secrets: allocated once (so no reallocation leaves stray copies) and
// overwritten with zeros when it is released or shrunk.
#include <sodium.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace qm {

class SecretBytes {
public:
    SecretBytes() = default;
    // `size` zero bytes.
    explicit SecretBytes(std::size_t size) : m_data(size ? new unsigned char[size]() : nullptr), m_size(size) {}
    explicit SecretBytes(std::span<const unsigned char> bytes) : SecretBytes(bytes.size()) {
        if (!bytes.empty()) std::memcpy(m_data.get(), bytes.data(), bytes.size());
    }
    explicit SecretBytes(std::string_view text)
        : SecretBytes(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size())) {}

    SecretBytes(SecretBytes&& other) noexcept
        : m_data(std::move(other.m_data)), m_size(std::exchange(other.m_size, 0)) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            wipe();
            m_data = std::move(other.m_data);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    unsigned char* data() { return m_data.get(); }
    const unsigned char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    std::span<const unsigned char> bytes() const { return {m_data.get(), m_size}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(m_data.get()), m_size}; }

    // Keeps the first `size` bytes; the rest is zeroed at once.
    void shrink(std::size_t size) {
        if (size >= m_size) return;
        sodium_memzero(m_data.get() + size, m_size - size);
        m_size = size;
    }

private:
    void wipe() {
        // A tail cut by `shrink` was zeroed then; the rest is zeroed now.
        if (m_data) sodium_memzero(m_data.get(), m_size);
        m_data.reset();
        m_size = 0;
    }

    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_size = 0;
};

// Zeroes a text that held a secret when the scope ends, on every path.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& text) : m_text(text) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { sodium_memzero(m_text.data(), m_text.size()); }

private:
    std::string& m_text;
};

}  // namespace qm
