#include "work/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace work {
namespace {

// Buffers on either side of the huge-page threshold hold what is put in them, grow and shrink as vectors
// do, and from the threshold up start on a 2 MiB boundary, where huge pages can back them.
TEST(HugePages, BuffersOfAnySizeHoldTheirBytesAndLargeOnesStartOnAHugePage) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  for (const std::size_t size : {std::size_t{1}, kHugePagesFrom - 1, kHugePagesFrom, std::size_t{3} << 20,
                                 (std::size_t{5} << 20) + 4097}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t, HugePageAllocator<std::uint8_t>> bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    if (size >= kHugePagesFrom) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % kHugePage, 0u);
    }
    bytes.resize(size * 2 + 1);
    bytes.shrink_to_fit();
    for (std::size_t i = 0; i < size; i += 4093) ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(i)) << i;
    EXPECT_EQ(bytes.back(), 0);
  }
  EXPECT_EQ(HugePagesLength(1), kHugePage);
  EXPECT_EQ(HugePagesLength(kHugePage), kHugePage);
  EXPECT_EQ(HugePagesLength(kHugePage + 1), 2 * kHugePage);
}

}  // namespace
}  // namespace work
