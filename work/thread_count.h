#pragma once

#include <algorithm>
#include <thread>

namespace work {

// The cores this process may keep busy: the hardware's threads, at least 1 where the system does not say.
inline int CoreCount() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace work
