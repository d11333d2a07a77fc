#include "heightfield/picture_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <mutex>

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

void* NewPictureMemory(std::size_t bytes) {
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

void ReleasePictureMemory(void* memory, std::size_t bytes) noexcept {
  if (bytes < kOwnMappingFrom) {
    ::operator delete(memory);
    return;
  }
  munmap(memory, MappedBytes(bytes));
}

// Freed small pictures' memory, kept for the next picture of the same size. Small pictures come and go in
// runs of one size (a loop's frames, the preview's), and memory the system hands out afresh costs a fault
// a page on first touch: on a virtual machine about 3 µs a page, so that the 64 MiB of a 64-frame loop at
// 1024 took longer to touch than to render. What is given back to the system is faulted in again next
// time; what is kept is not. At most kKeptBytes and kKeptBlocks are kept; the oldest go first, and all go
// back when a picture of a size none of them has is asked for. A large picture (its own mapping) is given
// back at once: kept, it made the renders of other sizes that followed it slower on a virtual machine (an
// 8192 x 8192 float render after a 16-bit one took two and a half times as long), and the system reuses
// its pages by itself.
class KeptMemory {
 public:
  void* Take(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = count_; i-- > 0;) {
      if (blocks_[i].bytes != bytes) continue;
      void* memory = blocks_[i].memory;
      RemoveAt(i);
      return memory;
    }
    return nullptr;
  }

  // Gives every kept block back to the system.
  void ReleaseAll() noexcept {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count_; ++i) ReleasePictureMemory(blocks_[i].memory, blocks_[i].bytes);
    count_ = 0;
    kept_ = 0;
  }

  // False when `memory` is not kept (a large picture's); the caller releases it.
  bool Keep(void* memory, std::size_t bytes) noexcept {
    if (bytes >= kOwnMappingFrom) return false;
    const std::lock_guard lock(mutex_);
    while (count_ == kKeptBlocks || kept_ + bytes > kKeptBytes) {
      ReleasePictureMemory(blocks_[0].memory, blocks_[0].bytes);
      RemoveAt(0);
    }
    blocks_[count_++] = {memory, bytes};
    kept_ += bytes;
    return true;
  }

 private:
  static constexpr std::size_t kKeptBytes = std::size_t{128} << 20;
  static constexpr std::size_t kKeptBlocks = 256;
  struct Block {
    void* memory = nullptr;
    std::size_t bytes = 0;
  };

  void RemoveAt(std::size_t i) {
    kept_ -= blocks_[i].bytes;
    for (; i + 1 < count_; ++i) blocks_[i] = blocks_[i + 1];
    --count_;
  }

  std::mutex mutex_;
  std::array<Block, kKeptBlocks> blocks_{};
  std::size_t count_ = 0;
  std::size_t kept_ = 0;
};

// Never destroyed: pictures held in static objects are freed after every static destructor has run.
KeptMemory& Kept() {
  static auto* kept = new KeptMemory;
  return *kept;
}

}  // namespace

void* AllocatePictureMemory(std::size_t bytes) {
  if (void* kept = Kept().Take(bytes)) return kept;
  // Memory kept for other sizes is of no use to this picture; given back, it is the system's to hand out
  // again, pages it has just had in use and can give this picture cheaply.
  Kept().ReleaseAll();
  return NewPictureMemory(bytes);
}

void FreePictureMemory(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (!Kept().Keep(memory, bytes)) ReleasePictureMemory(memory, bytes);
}

}  // namespace heightfield
