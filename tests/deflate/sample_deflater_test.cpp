// The sample deflater's pieces joined into one zlib stream: zlib's own inflate gives back every input, in
// pieces of any size, rows of any length, one deflater used for piece after piece.
#include "deflate/sample_deflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/deflate/inflated.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// `data` deflated in pieces of `pieceRows` rows, joined into a zlib stream.
Bytes Joined(sample_deflate::SampleDeflater& deflater, const Bytes& data, std::size_t rowBytes, std::size_t leadBytes,
             std::size_t pieceRows) {
  Bytes stream = {0x78, 0x01};
  const std::size_t pieceBytes = std::max<std::size_t>(1, rowBytes * pieceRows);
  std::size_t at = 0;
  do {
    const std::size_t size = std::min(pieceBytes, data.size() - at);
    deflater.Compress(data.data() + at, size, rowBytes, leadBytes, at + size == data.size(), stream);
    at += size;
  } while (at < data.size());
  const auto adler = static_cast<std::uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size())));
  for (const int shift : {24, 16, 8, 0}) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  return stream;
}

std::uint32_t Next(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Rows as a 16-bit PNG holds them: a filter-type byte, then big-endian samples of a wave that repeats every
// `period` samples, with `noise` added to each (0: exact repeats), and a band of zeros.
Bytes WaveRows(int width, int height, int period, int noise) {
  Bytes data;
  std::uint32_t state = 7;
  for (int y = 0; y < height; ++y) {
    data.push_back(static_cast<std::uint8_t>(y % 5));
    for (int x = 0; x < width; ++x) {
      int value = 0;
      if (y < height / 2 || y > height * 3 / 4) {
        value = 32768 + static_cast<int>(9000 * std::sin(6.2831853 * (x % period) / period));
        if (noise > 0) value += static_cast<int>(Next(state) % static_cast<std::uint32_t>(noise));
      }
      data.push_back(static_cast<std::uint8_t>(value >> 8));
      data.push_back(static_cast<std::uint8_t>(value));
    }
  }
  return data;
}

Bytes Noise(std::size_t size) {
  Bytes data(size);
  std::uint32_t state = 3;
  for (auto& byte : data) byte = static_cast<std::uint8_t>(Next(state));
  return data;
}

struct Case {
  std::string name;
  Bytes data;
  std::size_t rowBytes, leadBytes;
};

TEST(SampleDeflaterTest, ZlibInflatesEveryJoinedStreamToItsInput) {
  const std::vector<Case> cases = {
      {"empty", {}, 0, 0},
      {"one byte", {9}, 1, 1},
      {"a filter byte and one sample", {2, 1, 200}, 3, 1},
      {"rows of odd length, exact repeats", WaveRows(13, 50, 5, 0), 27, 1},
      {"rows of odd length, noisy", WaveRows(13, 50, 5, 300), 27, 1},
      {"long rows, exact repeats", WaveRows(3000, 40, 37, 0), 6001, 1},
      {"long rows, noisy, more symbols than a block", WaveRows(3000, 60, 37, 700), 6001, 1},
      {"rows without a lead byte", WaveRows(2000, 30, 10, 50), 6002, 0},
      {"noise: stored", Noise(200001), 1000, 0},
      {"one long run", Bytes(300000, 17), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t rows = c.rowBytes == 0 ? 1 : std::max<std::size_t>(1, c.data.size() / c.rowBytes);
    for (const std::size_t pieceRows : {std::size_t{1}, std::size_t{7}, rows}) {
      SCOPED_TRACE("pieces of " + std::to_string(pieceRows) + " rows");
      sample_deflate::SampleDeflater deflater;
      // The same deflater twice: what it kept from the first stream must not reach into the second.
      for (int round = 0; round < 2; ++round) {
        const Bytes stream = Joined(deflater, c.data, c.rowBytes, c.leadBytes, pieceRows);
        EXPECT_TRUE(Inflated(stream, c.data.size()) == c.data);
      }
    }
  }
}

TEST(SampleDeflaterTest, RepeatsShrinkAndNoiseIsStored) {
  sample_deflate::SampleDeflater deflater;
  const Bytes waves = WaveRows(4000, 64, 20, 0);
  EXPECT_LT(Joined(deflater, waves, 8001, 1, 64).size(), waves.size() / 20);
  const Bytes run(1 << 20, 0);
  EXPECT_LT(Joined(deflater, run, run.size(), 0, 1).size(), run.size() / 200);
  // Stored blocks: five bytes for each 65535 and a few for the stream's own frame.
  const Bytes noise = Noise(1 << 20);
  EXPECT_LE(Joined(deflater, noise, 4096, 0, 1 << 20).size(), noise.size() + 5 * (noise.size() / 65535 + 2) + 8);
}

// What a trial is told, without the writing: the size the stream would have, to a byte or two a block.
TEST(SampleDeflaterTest, ItsSizeIsKnownWithoutWritingIt) {
  const std::vector<Case> cases = {
      {"empty", {}, 0, 0},
      {"waves", WaveRows(3000, 60, 37, 700), 6001, 1},
      {"noise", Noise(300000), 1000, 0},
      {"a run", Bytes(100000, 4), 0, 0},
  };
  sample_deflate::SampleDeflater deflater;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes written;
    deflater.Compress(c.data.data(), c.data.size(), c.rowBytes, c.leadBytes, true, written);
    const std::size_t told = deflater.CompressedSize(c.data.data(), c.data.size(), c.rowBytes, c.leadBytes);
    EXPECT_LE(told, written.size() + 2 * (c.data.size() / 30000 + 1));
    EXPECT_GE(told + 1, written.size());
  }
}

}  // namespace
