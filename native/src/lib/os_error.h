#pragma once
// Texts for failed file, pipe and process calls: the system's message, then " (os error N)".
#include <string>
#include <string_view>
#include <system_error>

#include "lib/result.h"

namespace qm {

// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

// Writes every byte to an open descriptor, retrying short writes and interruptions.
Status write_all(int fd, std::string_view bytes);

}  // namespace qm
