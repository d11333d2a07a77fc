// The deflate-stream reader on streams made by hand and by zlib: where the final block's header bit is and
// where the stream ends, for stored, fixed and dynamic blocks, and the streams it must refuse.
#include "deflate/deflate_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A raw deflate stream from zlib: `text` deflated with `strategy` and ended by a sync flush (an empty
// stored block, which ends on a byte boundary), then finished with no more input, which adds a final
// fixed block holding only its end-of-block code: 3 header bits and 7 code bits. `flushed` is the size of
// the stream up to the flush.
Bytes ZlibStream(const std::string& text, int strategy, std::size_t& flushed) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes out(text.size() + 1024);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
  flushed = out.size() - z.avail_out;
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// Where zlib's inflate finds a raw deflate stream's end, in bits. Told to stop at each block's end, it
// says on return how many bits of the last byte it took are still unread, and whether the block it ended
// was the last one (at the stream's end proper it would have dropped the bits to the byte boundary).
std::uint64_t ZlibEndBit(const Bytes& stream) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes out(1 << 20);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  constexpr int kLastBlock = 64;
  constexpr int kAtBlockEnd = 128;
  std::uint64_t end = 0;
  for (int blocks = 0; blocks < 100; ++blocks) {
    if (inflate(&z, Z_BLOCK) != Z_OK) break;
    if ((z.data_type & kAtBlockEnd) != 0 && (z.data_type & kLastBlock) != 0) {
      end = 8 * std::uint64_t{z.total_in} - static_cast<std::uint64_t>(z.data_type & 63);
      break;
    }
  }
  inflateEnd(&z);
  return end;
}

// Text with a skewed alphabet and repeats, so that zlib's default strategy picks a dynamic code.
std::string Text() {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "ripples " + std::to_string(i * i % 97) + (i % 7 == 0 ? "\n" : " ");
  return text;
}

// Long enough that most of it is walked 64 bits at a time: skewed bytes (short codes), now and then a rare
// one (codes longer than the walk's tables), and repeats (lengths and distances), over many blocks.
std::string LongText() {
  std::string text;
  std::uint32_t state = 12345;
  const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  while (text.size() < 300000) {
    const std::uint32_t r = next();
    if (r % 5000 == 0) text += static_cast<char>(next() >> 24);
    else if (r % 97 == 0 && text.size() > 300) text += text.substr(text.size() - 1 - (next() >> 24), 3 + (next() >> 28));
    else text += static_cast<char>('a' + (r >> 24) % 3 * ((r >> 16) % 5));
  }
  return text;
}

struct Case {
  const char* name;
  Bytes stream;
  bool valid;
  std::uint64_t finalBit = 0;
  std::uint64_t endBit = 0;
};

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      // Final stored block of 3 bytes: header 1 (final), 00 (stored), padding, LEN 3, NLEN ~3, data. It
      // ends on a byte boundary.
      {"StoredFinal", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, true, 0, 64},
      // Final fixed block holding only end-of-block (7 zero bits): 10 bits, not a byte boundary.
      {"FixedFinalEmpty", {0x03, 0x00}, true, 0, 10},
      // An empty stored block (not final), then the fixed one above from bit 40.
      {"StoredThenFixedFinal", {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00}, true, 40, 50},
      // Fixed block with the literal 'a' (8-bit code 0x91, sent from its top bit) and end-of-block.
      {"FixedFinalWithLiteral", {0x4B, 0x04, 0x00}, true, 0, 18},
      // Block type 3 is reserved.
      {"ReservedType", {0x07}, false},
      // NLEN is not the complement of LEN.
      {"StoredLengthsDisagree", {0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, false},
      // A stored block longer than the stream.
      {"StoredTruncated", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a'}, false},
      // Not final, and nothing after it: the zeros read past the end are no stored block.
      {"NoFinalBlock", {0x00, 0x00, 0x00, 0xFF, 0xFF}, false},
      {"Empty", {}, false},
  };

  std::size_t flushed = 0;
  Bytes dynamic = ZlibStream(Text(), Z_DEFAULT_STRATEGY, flushed);
  EXPECT_EQ((dynamic[0] >> 1) & 3, 2) << "zlib did not start with a dynamic block";
  cases.push_back({"DynamicThenFixedFinal", dynamic, true, 8 * flushed, 8 * flushed + 10});
  // Cut inside the dynamic block's symbols.
  cases.push_back({"DynamicTruncated", Bytes(dynamic.begin(), dynamic.begin() + static_cast<long>(flushed / 2)), false});
  // The dynamic block made final: the stream now ends inside its byte, after the block's end-of-block
  // code (zlib's own reading says where).
  Bytes dynamicFinal = dynamic;
  dynamicFinal[0] |= 1;
  cases.push_back({"DynamicFinal", dynamicFinal, true, 0, ZlibEndBit(dynamicFinal)});

  Bytes longStream = ZlibStream(LongText(), Z_DEFAULT_STRATEGY, flushed);
  cases.push_back({"LongThenFixedFinal", longStream, true, 8 * flushed, 8 * flushed + 10});
  // Cut in the middle: the walk runs out of bytes and must say so.
  cases.push_back({"LongTruncated", Bytes(longStream.begin(), longStream.begin() + static_cast<long>(flushed / 2)), false});

  Bytes fixed = ZlibStream(Text(), Z_FIXED, flushed);
  EXPECT_EQ((fixed[0] >> 1) & 3, 1) << "zlib did not start with a fixed block";
  cases.push_back({"FixedThenFixedFinal", fixed, true, 8 * flushed, 8 * flushed + 10});
  return cases;
}

TEST(DeflateStreamTest, FindsTheFinalBlockAndTheEndOfTheStream) {
  deflate_stream::FinalBlockFinder finder;  // one finder for all: its tables carry over from stream to stream
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::uint64_t finalBit = 99;
    std::uint64_t endBit = 99;
    const bool found = finder.Find(c.stream.data(), c.stream.size(), finalBit, endBit);
    ASSERT_EQ(found, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(finalBit, c.finalBit);
    EXPECT_EQ(endBit, c.endBit);
    EXPECT_EQ(endBit, ZlibEndBit(c.stream)) << "zlib reads the stream as ending elsewhere";
  }
}

}  // namespace
