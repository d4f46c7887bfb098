// What Linux keeps of a file beside its name and data: the mode (type and permission
// bits), the owner and group, and the three time stamps, in seconds since 1970 UTC.
#pragma once

#include <cstdint>

namespace tavrin::platform {

struct PosixAttributes {
    std::uint32_t mode = 0;  // 0: not known (a folder made by name, a disc without them)
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::int64_t modified = 0;
    std::int64_t accessed = 0;
    std::int64_t changed = 0;

    bool Known() const { return mode != 0; }
    bool operator==(const PosixAttributes&) const = default;
};

}  // namespace tavrin::platform
