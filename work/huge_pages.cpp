#include "work/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace work {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

// Whole huge pages: a last page left part small would be faulted in page by page.
std::size_t HugePagesLength(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

void* MapHugePages(std::size_t bytes) {
  if (bytes > std::numeric_limits<std::size_t>::max() - 2 * kHugePage) throw std::bad_alloc();
  const std::size_t mapped = HugePagesLength(bytes);
  // One huge page more than needed, so that a 2 MiB boundary lies within reach of the start; what lies
  // before that boundary and after the memory is given back.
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

void UnmapHugePages(void* memory, std::size_t bytes) noexcept {
  if (memory != nullptr) munmap(memory, HugePagesLength(bytes));
}

}  // namespace work
