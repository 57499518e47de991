#pragma once
// One running instance per user and profile: a later start hands its arguments and
// working directory to the first and ends.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/result.h"

namespace qm::os {

struct SecondStart {
    std::vector<std::string> args;  // program path first
    std::string cwd;
};

class SingleInstanceGuard {
public:
    virtual ~SingleInstanceGuard() = default;
};

// Either this process becomes the instance (the guard; `on_second_start` is then called for each
// later start, on a background thread, and must hand over to the UI thread itself), or the running
// instance took `self` and the result is nullptr: the caller exits without a window. The lock and
// the socket live in `folder`, a private folder the caller chose for this user.
Result<std::unique_ptr<SingleInstanceGuard>> acquire_single_instance(const std::filesystem::path& folder,
                                                                     const std::string& name, const SecondStart& self,
                                                                     std::function<void(SecondStart)> on_second_start);

}  // namespace qm::os
