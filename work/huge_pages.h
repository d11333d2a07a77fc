#pragma once

#include <cstddef>
#include <limits>
#include <new>

namespace work {

// Memory of its own mapping, aligned to 2 MiB, `bytes` rounded up to whole 2 MiB pages and marked for
// transparent huge pages where the system offers them. Touching it for the first time then costs one fault
// every 2 MiB instead of one every 4 KiB: on a virtual machine, 64 MiB touched took 6 ms in huge pages and
// 210 ms in small ones. Throws std::bad_alloc when the system has no room.
void* MapHugePages(std::size_t bytes);
// Gives back what MapHugePages(bytes) returned, given the same `bytes`.
void UnmapHugePages(void* memory, std::size_t bytes) noexcept;
// The length MapHugePages(bytes) maps: `bytes` in whole huge pages.
std::size_t HugePagesLength(std::size_t bytes);

// Below this, memory is not worth a mapping of its own: a block of half a huge page holds a whole one while
// it lives, and the C library reuses smaller blocks without asking the system.
inline constexpr std::size_t kHugePagesFrom = std::size_t{1} << 20;

// For buffers a worker keeps and fills again and again (a frame's rows, its filtered bytes): from
// kHugePagesFrom up in huge pages, below from operator new.
template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    return static_cast<T*>(bytes < kHugePagesFrom ? ::operator new(bytes) : MapHugePages(bytes));
  }
  void deallocate(T* memory, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePagesFrom) ::operator delete(memory);
    else UnmapHugePages(memory, bytes);
  }

  friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) { return true; }
};

}  // namespace work
