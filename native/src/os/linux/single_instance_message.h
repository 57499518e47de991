#pragma once
// The hand-over message of a second start: a fixed header, then the arguments and the working
// directory as length-prefixed byte strings. Sizes are bounded on both ends.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/single_instance.h"

namespace qm::os {

inline constexpr std::size_t instance_header_size = 8;  // "QMSI" and the body length (little endian)
inline constexpr std::size_t max_instance_body = 256 * 1024;
inline constexpr std::size_t max_instance_args = 1024;

// The whole message. Arguments that would pass the bounds are left off at the end (the program
// path and the first ones are kept), and a working directory that does not fit is sent empty.
std::vector<unsigned char> encode_second_start(const SecondStart& start);

// The body length a header announces; nullopt for a wrong mark or a length over the bound.
std::optional<std::size_t> instance_body_size(std::span<const unsigned char> header);

// nullopt unless the body is exactly one well-formed message within the bounds.
std::optional<SecondStart> decode_second_start(std::span<const unsigned char> body);

}  // namespace qm::os
