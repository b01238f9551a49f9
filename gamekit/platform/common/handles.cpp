// Opaque handle values, one sequence for every kind of object of every backend.
#include "gamekit/platform/common/common.h"

namespace gamekit::common {

std::uintptr_t newHandleValue() {
    // Far from small integers, so that a number mistaken for a handle is not one.
    static std::uintptr_t next = 0x10000;
    next += 0x10;
    return next;
}

}  // namespace gamekit::common
