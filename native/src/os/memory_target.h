#pragma once
// The web view's memory use target. Callable from any thread.
namespace qm::os {

enum class MemoryLevel { normal = 0, low = 1 };

class MemoryTarget {
public:
    virtual ~MemoryTarget() = default;
    virtual void set_level(MemoryLevel level) = 0;
};

}  // namespace qm::os
