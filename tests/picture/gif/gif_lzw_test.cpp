#include "picture/gif/gif_lzw.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// What giflib writes for the image: its descriptor and LZW data, cut from a GIF of the one image.
std::vector<std::uint8_t> GiflibImage(const std::vector<std::uint8_t>& pixels, int width, int height) {
  struct Sink {
    std::vector<std::uint8_t> bytes;
  } sink;
  const auto write = [](GifFileType* gif, const GifByteType* data, int size) {
    auto& bytes = static_cast<Sink*>(gif->UserData)->bytes;
    bytes.insert(bytes.end(), data, data + size);
    return size;
  };
  int error = 0;
  GifFileType* gif = EGifOpen(&sink, write, &error);
  EXPECT_NE(gif, nullptr);
  ColorMapObject* palette = GifMakeMapObject(256, nullptr);
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 256, 0, palette), GIF_OK);
  const std::size_t imageAt = sink.bytes.size();
  EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), GIF_OK);
  std::vector<GifPixelType> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    std::memcpy(row.data(), pixels.data() + static_cast<std::size_t>(y) * row.size(), row.size());
    EXPECT_EQ(EGifPutLine(gif, row.data(), width), GIF_OK);
  }
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  GifFreeMapObject(palette);
  return {sink.bytes.begin() + static_cast<std::ptrdiff_t>(imageAt), sink.bytes.end() - 1};  // no trailer
}

// The coder's image, its pixels given in pieces of `piece` and its output taken away as it comes.
std::vector<std::uint8_t> CodedImage(const std::vector<std::uint8_t>& pixels, int width, int height,
                                     std::size_t piece, gif_lzw::ImageCoder& coder) {
  std::vector<std::uint8_t> out, taken;
  coder.Begin(width, height, out);
  for (std::size_t at = 0; at < pixels.size(); at += piece) {
    coder.Add(pixels.data() + at, std::min(piece, pixels.size() - at));
    taken.insert(taken.end(), out.begin(), out.end());
    out.clear();
  }
  coder.End();
  taken.insert(taken.end(), out.begin(), out.end());
  return taken;
}

// Byte for byte what giflib writes, over pictures that keep to a few strings, that fill the table many
// times over (clears, the widest codes, sub-blocks cut anywhere), and sizes from one pixel up; with one
// coder used again and again, and pixels handed over in pieces of any length.
TEST(GifLzwTest, TheImageIsGiflibsByteForByte) {
  std::mt19937 random(20261218);
  const struct {
    const char* name;
    int width, height;
    int kind;  // 0 flat, 1 noise, 2 gradient, 3 few levels, 4 rings
  } cases[] = {
      {"one pixel", 1, 1, 1},   {"flat", 64, 64, 0},         {"noise", 300, 200, 1},   {"gradient", 1024, 64, 2},
      {"few levels", 517, 333, 3}, {"rings", 1024, 1024, 4}, {"noise, a column", 1, 5000, 1},
  };
  gif_lzw::ImageCoder coder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const int x = static_cast<int>(i % static_cast<std::size_t>(c.width)), y = static_cast<int>(i / static_cast<std::size_t>(c.width));
      switch (c.kind) {
        case 0: pixels[i] = 127; break;
        case 1: pixels[i] = static_cast<std::uint8_t>(random()); break;
        case 2: pixels[i] = static_cast<std::uint8_t>((x + y) / 5); break;
        case 3: pixels[i] = static_cast<std::uint8_t>(random() % 4 * 60); break;
        default: pixels[i] = static_cast<std::uint8_t>(127.5 + 127 * std::sin(std::hypot(x - 300.0, y - 200.0) / 7)); break;
      }
    }
    const std::vector<std::uint8_t> expected = GiflibImage(pixels, c.width, c.height);
    for (const std::size_t piece : {pixels.size(), std::size_t{1}, std::size_t{777}, static_cast<std::size_t>(c.width)}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      EXPECT_TRUE(CodedImage(pixels, c.width, c.height, piece, coder) == expected);
    }
  }
}

}  // namespace
