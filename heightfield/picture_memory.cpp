#include "heightfield/picture_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace heightfield {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a picture's memory is not worth a mapping of its own: a huge page or two would cover little
// of it, and the allocator reuses small blocks without asking the system.
constexpr std::size_t kOwnMappingFrom = std::size_t{4} << 20;

std::size_t SmallPage() {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

std::size_t MappedBytes(std::size_t bytes) { return (bytes + SmallPage() - 1) / SmallPage() * SmallPage(); }

}  // namespace

void* AllocatePictureMemory(std::size_t bytes) {
  if (bytes < kOwnMappingFrom) return ::operator new(bytes);
  const std::size_t mapped = MappedBytes(bytes);
  if (mapped > std::numeric_limits<std::size_t>::max() - kHugePage) throw std::bad_alloc();
  // One huge page more than needed, so that a 2 MiB boundary lies within reach of the start; what lies
  // before that boundary and after the picture is given back.
  const std::size_t reserved = mapped + kHugePage;
  void* region = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(region);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  if (aligned > start) munmap(region, aligned - start);
  const std::size_t after = start + reserved - (aligned + mapped);
  if (after > 0) munmap(reinterpret_cast<void*>(aligned + mapped), after);
#ifdef MADV_HUGEPAGE
  // Only advice: a system without huge pages maps small ones, as it would have anyway.
  madvise(reinterpret_cast<void*>(aligned), mapped, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void FreePictureMemory(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (bytes < kOwnMappingFrom) {
    ::operator delete(memory);
    return;
  }
  munmap(memory, MappedBytes(bytes));
}

}  // namespace heightfield
