#include "picture/gif/gif_lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace gif_lzw {
namespace {

constexpr int kCodeSize = 8;
constexpr int kClearCode = 1 << kCodeSize;
constexpr int kEndCode = kClearCode + 1;
constexpr int kFirstFreeCode = kEndCode + 1;
// giflib clears once its next code would reach this, one short of the 4096 codes a GIF allows.
constexpr int kLastCode = 4095;
// Twice the strings a table holds between clears, in 32 KiB: the table stays in the processor's nearest
// cache, where each pixel's look-up, which waits on the one before, is quickest.
constexpr int kSlotBits = 13;
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
constexpr std::size_t kSubBlock = 255;
// Runs are taken at once from this length up (RunOf16 asks for it).
constexpr std::size_t kShortestTakenRun = 16;

std::size_t SlotOf(std::uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kSlotBits); }

void PutWord(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// How many of `pixels[0, most)` are `pixel`, from the first.
std::size_t RunOf(const std::uint8_t* pixels, std::size_t most, std::uint8_t pixel) {
  std::size_t n = 0;
  const std::uint64_t repeated = 0x0101010101010101u * pixel;
  for (; n + 8 <= most; n += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, pixels + n, 8);
    if (word != repeated) return n + static_cast<std::size_t>(std::countr_zero(word ^ repeated) >> 3);  // little-endian
  }
  while (n < most && pixels[n] == pixel) ++n;
  return n;
}

// Whether the 16 pixels from `pixels` are all the same.
bool RunOf16(const std::uint8_t* pixels) {
  std::uint64_t first = 0, second = 0;
  std::memcpy(&first, pixels, 8);
  std::memcpy(&second, pixels + 8, 8);
  return first == second && first == std::rotr(first, 8);
}

}  // namespace

ImageCoder::ImageCoder() : slots_(kSlots, 0), runCodes_(1 << kCodeSize) {}

void ImageCoder::Begin(int width, int height, std::vector<std::uint8_t>& out) {
  out_ = &out;
  out.push_back(0x2C);  // image separator
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, width);
  PutWord(out, height);
  out.push_back(0x00);  // no palette of its own, not interlaced
  out.push_back(kCodeSize);
  current_ = -1;
  bits_ = 0;
  bitCount_ = 0;
  coded_.clear();
  Clear();
  Put(kClearCode);
}

void ImageCoder::Clear() {
  nextCode_ = kFirstFreeCode;
  codeBits_ = kCodeSize + 1;
  codeLimit_ = 1 << codeBits_;
  std::fill(slots_.begin(), slots_.end(), 0);
  for (int pixel = 0; pixel < kClearCode; ++pixel) {
    std::vector<std::uint16_t>& codes = runCodes_[static_cast<std::size_t>(pixel)];
    codes.assign(2, static_cast<std::uint16_t>(pixel));  // entry 0 unused, then the pixel alone
    longestRun_[static_cast<std::size_t>(pixel)] = static_cast<std::uint16_t>(pixel);
  }
}

void ImageCoder::Put(int code) {
  bits_ |= static_cast<std::uint64_t>(code) << bitCount_;
  bitCount_ += codeBits_;
  while (bitCount_ >= 8) {
    coded_.push_back(static_cast<std::uint8_t>(bits_ & 0xFF));
    bits_ >>= 8;
    bitCount_ -= 8;
  }
  // Wider codes once the next free one no longer fits, as giflib decides it: after the code is written.
  if (nextCode_ >= codeLimit_) codeLimit_ = 1 << ++codeBits_;
}

void ImageCoder::PutSubBlocks(bool all) {
  std::vector<std::uint8_t>& out = *out_;
  std::size_t at = 0;
  while (at < coded_.size() && (all || coded_.size() - at >= kSubBlock)) {
    const std::size_t size = std::min(kSubBlock, coded_.size() - at);
    out.push_back(static_cast<std::uint8_t>(size));
    out.insert(out.end(), coded_.begin() + static_cast<std::ptrdiff_t>(at),
               coded_.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  coded_.erase(coded_.begin(), coded_.begin() + static_cast<std::ptrdiff_t>(at));
}

void ImageCoder::Add(const std::uint8_t* pixels, std::size_t count) {
  std::size_t i = 0;
  if (count == 0) return;
  int current = current_;
  if (current < 0) current = pixels[i++];
  // A pixel writes at most one code of at most 12 bits, and a clear one more.
  coded_.reserve(coded_.size() + 2 * count + 8);
  std::uint32_t* const slots = slots_.data();
  for (; i < count; ++i) {
    const std::uint8_t pixel = pixels[i];
    const std::uint32_t key = (static_cast<std::uint32_t>(current) << 8) | pixel;
    // The string's slot, or the free one where it would go.
    std::size_t slot = SlotOf(key);
    std::uint32_t entry = slots[slot];
    bool found = false;
    while (entry != 0) {
      if ((entry >> 12) == key) {
        found = true;
        break;
      }
      slot = (slot + 1) & (kSlots - 1);
      entry = slots[slot];
    }
    if (found) {
      current = static_cast<int>(entry & 0xFFF);
      continue;
    }
    Put(current);
    if (nextCode_ >= kLastCode) {
      Put(kClearCode);
      Clear();
    } else {
      const auto code = static_cast<std::uint16_t>(nextCode_++);
      slots[slot] = (key << 12) | code;
      // The longest run of a pixel grows by one when it is followed by that pixel once more.
      if (longestRun_[pixel] == current) {
        runCodes_[pixel].push_back(code);
        longestRun_[pixel] = code;
      }
    }
    current = pixel;
    // A new string starts here with this pixel alone. Where a run of it follows, the table's strings of
    // that run would be found one pixel after the other, as far as the table has them: they are taken at
    // once, without a look-up a pixel. Flat water is most of a rain frame. Only where the table knows runs
    // of kShortestTakenRun and more, and the next as many pixels are the same: the short runs of a wave's
    // gentle slopes are quicker looked up.
    const std::vector<std::uint16_t>& runs = runCodes_[pixel];
    const std::size_t known = runs.size() - 2;  // runs of it in the table longer than the pixel alone
    if (known >= kShortestTakenRun && count - i > kShortestTakenRun && RunOf16(pixels + i + 1) &&
        pixels[i + 1] == pixel) {
      const std::size_t taken = RunOf(pixels + i + 1, std::min(known, count - i - 1), pixel);
      current = runs[1 + taken];
      i += taken;
    }
  }
  current_ = current;
  PutSubBlocks(false);
}

void ImageCoder::End() {
  if (current_ >= 0) Put(current_);
  Put(kEndCode);
  while (bitCount_ > 0) {
    coded_.push_back(static_cast<std::uint8_t>(bits_ & 0xFF));
    bits_ >>= 8;
    bitCount_ -= 8;
  }
  bitCount_ = 0;
  bits_ = 0;
  PutSubBlocks(true);
  out_->push_back(0);
}

}  // namespace gif_lzw
