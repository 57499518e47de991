#pragma once
#include <string>

namespace qm {

// "404 Not Found": the code and its standard reason phrase, whatever phrase the server sent.
std::string status_text(int status);

}  // namespace qm
