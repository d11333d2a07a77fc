// Runs and stored bytes as a zlib stream: zlib's own inflate gives back every input, whatever its runs.
#include "deflate/run_deflate.h"

#include "deflate/joinable_deflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/deflate/inflated.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Case {
  std::string name;
  Bytes data;
  std::size_t inRuns;
};

// Noise (no two neighbours alike) with runs of `byte` of the given lengths put in at `at`.
Bytes NoiseWithRun(std::size_t size, std::size_t at, std::size_t length, std::uint8_t byte) {
  Bytes data(size);
  std::uint32_t state = 99;
  for (std::size_t i = 0; i < size; ++i) {
    do {
      state = state * 1664525u + 1013904223u;
      data[i] = static_cast<std::uint8_t>(state >> 24);
    } while (i > 0 && data[i] == data[i - 1]);
  }
  for (std::size_t i = at; i < at + length; ++i) data[i] = byte;
  return data;
}

TEST(RunDeflateTest, ZlibInflatesEveryStreamToItsInput) {
  const std::size_t k = run_deflate::kShortestRun;
  std::vector<Case> cases = {
      {"empty", {}, 0},
      {"one byte", {7}, 0},
      {"noise", NoiseWithRun(1000, 0, 0, 0), 0},
      {"noise longer than a stored block", NoiseWithRun(200000, 0, 0, 0), 0},
      {"one too short", NoiseWithRun(1000, 100, k - 1, 200), 0},
      {"shortest run", NoiseWithRun(1000, 100, k, 200), k},
      {"run first", NoiseWithRun(1000, 0, 500, 0), 500},
      {"run last", NoiseWithRun(1000, 500, 500, 143), 500},
      {"all one run", Bytes(300000, 128), 300000},
  };
  // Runs whose copies of 258 leave 0, 1, 2 and 3 behind; literals of 8 and of 9 bits.
  for (const std::size_t length : {259u, 260u, 261u, 262u, 517u, 518u, 519u, 5000u}) {
    for (const std::uint8_t byte : {std::uint8_t{0}, std::uint8_t{255}}) {
      cases.push_back({"run of " + std::to_string(length) + " of " + std::to_string(byte),
                       NoiseWithRun(6000, 500, length, byte), length});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_deflate::RunBytes(c.data.data(), c.data.size()), c.inRuns);
    Bytes stream = {1, 2};  // appended to what is there
    run_deflate::AppendZlib(c.data.data(), c.data.size(), stream);
    stream.erase(stream.begin(), stream.begin() + 2);
    const std::size_t size = stream.size();
    EXPECT_EQ(Inflated(stream, c.data.size()), c.data);
    if (c.inRuns >= 1000) {
      EXPECT_LT(size, c.data.size() - c.inRuns + c.inRuns / 100 + 64);
    }
  }
}

// Runs and another deflater's pieces joined in one stream, as a float TIFF's strips are made.
TEST(RunDeflateTest, BlocksJoinWithDeflatedPiecesInOneStream) {
  const Bytes noisy = NoiseWithRun(5000, 1000, 700, 0);
  const Bytes smooth(3000, 9);
  Bytes whole;
  Bytes stream = {0x78, 0x01};
  JoinableDeflater deflater(1, "");
  for (int i = 0; i < 3; ++i) {
    deflater.Compress(smooth.data(), smooth.size(), false, stream);
    run_deflate::AppendBlocks(noisy.data(), noisy.size(), stream);
    whole.insert(whole.end(), smooth.begin(), smooth.end());
    whole.insert(whole.end(), noisy.begin(), noisy.end());
  }
  run_deflate::AppendEnd(stream);
  const auto adler = static_cast<std::uint32_t>(adler32(1, whole.data(), static_cast<uInt>(whole.size())));
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  EXPECT_EQ(Inflated(stream, whole.size()), whole);
}

}  // namespace
