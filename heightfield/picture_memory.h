#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace heightfield {

// Memory for a picture's samples. From 1 MiB up (a frame of 1024 x 1024 at 8 bits), a picture's memory is
// asked of the system on its own in huge pages where the system offers them (work::MapHugePages): touching
// it for the first time then costs one fault every 2 MiB instead of one every 4 KiB (an 8192 x 8192 float
// map is 65,536 small pages, and on a virtual machine each fault is dear), and the processor's address
// cache covers more of it. A smaller picture's memory comes from operator new, as any other.
//
// A freed picture under 4 MiB is kept, up to 128 MiB, for the next picture of the same size in bytes:
// memory the system hands out afresh is faulted in on first touch, and a loop's frames ask for the same
// size again and again. A picture of another size first gives all kept memory back. A kept block holds the
// old picture's samples until it is filled.
void* AllocatePictureMemory(std::size_t bytes);
// Frees what AllocatePictureMemory(bytes) returned, given the same `bytes`.
void FreePictureMemory(void* memory, std::size_t bytes) noexcept;

template <class T>
struct PictureAllocator {
  using value_type = T;

  PictureAllocator() = default;
  template <class U>
  PictureAllocator(const PictureAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocatePictureMemory(n * sizeof(T)));
  }
  void deallocate(T* memory, std::size_t n) noexcept { FreePictureMemory(memory, n * sizeof(T)); }

  friend bool operator==(const PictureAllocator&, const PictureAllocator&) { return true; }
};

// A picture's samples, row after row.
template <class T>
using PictureSamples = std::vector<T, PictureAllocator<T>>;

}  // namespace heightfield
