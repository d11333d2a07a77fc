#include "heightfield/picture_memory.h"

#include <array>
#include <mutex>

#include "work/huge_pages.h"

namespace heightfield {
namespace {

// From half a huge page up, a picture's memory is a mapping of its own in huge pages: a loop's frames at
// 1024 (1 to 3 MiB) are then faulted in with one fault every 2 MiB instead of 512. A 1 MiB frame holds a
// whole huge page, twice its size, while it lives.
constexpr std::size_t kOwnMappingFrom = work::kHugePagesFrom;
// Below this a freed picture's memory is kept for the next picture of its size (KeptMemory).
constexpr std::size_t kKeptBelow = std::size_t{4} << 20;

void* NewPictureMemory(std::size_t bytes) {
  return bytes < kOwnMappingFrom ? ::operator new(bytes) : work::MapHugePages(bytes);
}

void ReleasePictureMemory(void* memory, std::size_t bytes) noexcept {
  if (bytes < kOwnMappingFrom) ::operator delete(memory);
  else work::UnmapHugePages(memory, bytes);
}

// The memory a picture of `bytes` holds.
std::size_t HeldBytes(std::size_t bytes) {
  return bytes < kOwnMappingFrom ? bytes : work::HugePagesLength(bytes);
}

// Freed small pictures' memory, kept for the next picture of the same size. Small pictures come and go in
// runs of one size (a loop's frames, the preview's), and memory the system hands out afresh costs a fault
// a page on first touch: on a virtual machine about 3 µs a page, so that the 64 MiB of a 64-frame loop at
// 1024 took longer to touch than to render. What is given back to the system is faulted in again next
// time; what is kept is not. At most kKeptBytes (counted as held) and kKeptBlocks are kept; the oldest go
// first, and all go back when a picture of a size none of them has is asked for. A picture of kKeptBelow
// or more is given back at once: kept, it made the renders of other sizes that followed it slower on a
// virtual machine (an 8192 x 8192 float render after a 16-bit one took two and a half times as long), and
// the system reuses its pages by itself.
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
    if (bytes >= kKeptBelow) return false;
    const std::lock_guard lock(mutex_);
    while (count_ == kKeptBlocks || kept_ + HeldBytes(bytes) > kKeptBytes) {
      ReleasePictureMemory(blocks_[0].memory, blocks_[0].bytes);
      RemoveAt(0);
    }
    blocks_[count_++] = {memory, bytes};
    kept_ += HeldBytes(bytes);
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
    kept_ -= HeldBytes(blocks_[i].bytes);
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
