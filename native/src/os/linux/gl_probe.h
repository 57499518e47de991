#pragma once
// Asks the system's OpenGL driver for its renderer string before the web engine starts.
#include <chrono>
#include <string>

#include "lib/result.h"

namespace qm::os::linux_shell {

// Runs in a child process, so the driver it loads (with llvmpipe: LLVM, tens of MiB) never lands
// in the program's own address space. Call while the program has one thread only. Fails with the
// reason when no GL context can be made or the child gives no answer within `timeout`.
Result<std::string> probe_gl_renderer(std::chrono::milliseconds timeout);

// Whether the machine has a device a hardware GL driver could use: a DRM render node or NVIDIA's
// own device. Without one, GL can only be a software driver, and the probe is not worth its cost.
bool has_gpu_device();

}  // namespace qm::os::linux_shell
