#pragma once

// The fuzzer's bytes read as a small structured case for a writer: sizes, choices and samples. Every
// field is taken from the front of the bytes, and once they run out every field reads 0, so any input,
// however short, is a case, and a mutation changes the case a field at a time.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace fuzzing {

class WriterCase {
 public:
  WriterCase(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Half() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
  std::uint32_t Word() { return Half() | std::uint32_t{Half()} << 16; }
  bool Flag() { return (Byte() & 1) != 0; }

  // A number from `low` to `high`, taken from one byte when the range fits in one, else from two.
  int Between(int low, int high);

  // A picture's size, each side at least 1 and at most `largestSide`, with at most `largestPixels` in all:
  // three cases in four have sides of at most `commonSide`, so that most run fast, and the rest reach the
  // sizes some paths need (long rows, several strips or blocks).
  void Size(int commonSide, int largestSide, std::size_t largestPixels, int& width, int& height);

  // A length from 0 to `largest` (at most 16383), three times in four at most `common`, as Size's sides are.
  int UpTo(int common, int largest);

  // A short text (up to 63 bytes) for the settings a file carries, without NUL characters, which no
  // settings text holds.
  std::string Text();

  // `count` samples, made of pieces the bytes describe: samples taken as they are, a run of one sample, a
  // ramp, a copy of samples made before (at any distance, overlapping as deflate's copies do), or noise
  // from a seed. A few bytes describe a large picture with the structure the writers look for (runs,
  // repeats, smooth rows) or none at all (noise, which fills a deflate block with literals). Once the bytes
  // run out, what was made repeats.
  template <class Sample>
  std::vector<Sample> Samples(std::size_t count);

 private:
  template <class Sample>
  Sample NextSample();

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

template <class Sample>
Sample WriterCase::NextSample() {
  if constexpr (sizeof(Sample) == 1) return static_cast<Sample>(Byte());
  else if constexpr (sizeof(Sample) == 2) return static_cast<Sample>(Half());
  else return std::bit_cast<Sample>(Word());
}

template <class Sample>
std::vector<Sample> WriterCase::Samples(std::size_t count) {
  using Bits = std::conditional_t<sizeof(Sample) == 1, std::uint8_t,
                                  std::conditional_t<sizeof(Sample) == 2, std::uint16_t, std::uint32_t>>;
  std::vector<Sample> samples;
  samples.reserve(count);
  while (samples.size() < count && at_ < size_) {
    const std::uint8_t kind = Byte();
    const std::size_t length = std::min<std::size_t>(count - samples.size(), 1 + (Half() & 0x1FFF));
    switch (kind % 5) {
      case 0:
        for (std::size_t i = 0; i < length && at_ < size_; ++i) samples.push_back(NextSample<Sample>());
        break;
      case 1:
        samples.insert(samples.end(), length, NextSample<Sample>());
        break;
      case 2: {
        // A ramp in the samples' bits: smooth heights for the predictors and filters to flatten.
        const Bits start = std::bit_cast<Bits>(NextSample<Sample>());
        const Bits step = static_cast<Bits>(static_cast<std::int8_t>(Byte()));
        for (std::size_t i = 0; i < length; ++i)
          samples.push_back(std::bit_cast<Sample>(static_cast<Bits>(start + static_cast<Bits>(step * i))));
        break;
      }
      case 3: {
        if (samples.empty()) break;
        const std::size_t distance = 1 + Half() % samples.size();
        for (std::size_t i = 0; i < length; ++i) samples.push_back(samples[samples.size() - distance]);
        break;
      }
      default: {
        std::uint32_t state = Word() | 1u;  // xorshift32, which never leaves a state that is not 0
        for (std::size_t i = 0; i < length; ++i) {
          state ^= state << 13;
          state ^= state >> 17;
          state ^= state << 5;
          samples.push_back(std::bit_cast<Sample>(static_cast<Bits>(state)));
        }
        break;
      }
    }
  }
  if (samples.empty()) samples.push_back(Sample{});
  for (std::size_t i = 0; samples.size() < count; ++i) samples.push_back(samples[i]);
  samples.resize(count);
  return samples;
}

}  // namespace fuzzing
