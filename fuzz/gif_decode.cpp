/*
 * Reads a GIF held in memory through giflib and turns its images into gray levels, delays,
 * transparent indices and extension blocks. DecodeGif hands giflib a cursor over the bytes, which
 * Read advances, lets DGifSlurp take in the whole file, then checks and copies image by image; the
 * first check that does not hold throws. RequireSame and CommentOf then work on the images it
 * returns.
 */
#include "fuzz/gif_decode.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz/round_trip_failure.h"

namespace fuzzing {
namespace {

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

// A request past the end is cut to what is left: with 3 bytes to go, a request for 10 returns 3,
// and the next one 0. giflib takes a short count as a read error. at never passes size, so the
// subtraction cannot wrap.
int Read(GifFileType* gif, GifByteType* out, int count) {
  auto& source = *static_cast<Source*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(count), source.size - source.at);
  std::memcpy(out, source.data + source.at, n);
  source.at += n;
  return static_cast<int>(n);
}

// giflib's text for an error code; it has none for some.
std::string ErrorText(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "error " + std::to_string(code);
}

// Closes the file on every way out of DecodeGif, a throw included. unique_ptr does not call it for
// the null that a failed DGifOpen returns.
struct Closer {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

}  // namespace

DecodedGif DecodeGif(const std::uint8_t* gif, std::size_t size, const std::string& what) {
  Source source{gif, size, 0};
  int error = 0;
  // source is declared first, so it outlives the handle that points to it.
  const std::unique_ptr<GifFileType, Closer> file(DGifOpen(&source, Read, &error));
  Require(file != nullptr, what + ": giflib cannot open it: " + ErrorText(error));
  GifFileType* g = file.get();
  Require(DGifSlurp(g) == GIF_OK, what + ": giflib cannot read it: " + ErrorText(g->Error));
  DecodedGif decoded;
  decoded.width = g->SWidth;
  decoded.height = g->SHeight;
  for (int i = 0; i < g->ImageCount; ++i) {
    const SavedImage& saved = g->SavedImages[i];
    const GifImageDesc& desc = saved.ImageDesc;
    const std::string image = what + ", image " + std::to_string(i);
    Require(desc.Left == 0 && desc.Top == 0 && desc.Width == g->SWidth && desc.Height == g->SHeight,
            image + ": not the whole screen");
    Require(!desc.Interlace, image + ": interlaced");
    // An image's own colour table goes before the one of the whole screen.
    const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : g->SColorMap;
    Require(colours != nullptr, image + ": no colour table");
    DecodedGif::Image out;
    for (int e = 0; e < saved.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = saved.ExtensionBlocks[e];
      // giflib keeps each sub-block, of at most 255 bytes, as a block of its own. A comment of 300
      // bytes comes as 255 and 45, and the second is appended to the first here.
      if (block.Function == CONTINUE_EXT_FUNC_CODE && !out.extensions.empty())
        out.extensions.back().bytes.insert(out.extensions.back().bytes.end(), block.Bytes, block.Bytes + block.ByteCount);
      else
        out.extensions.push_back({block.Function, std::vector<std::uint8_t>(block.Bytes, block.Bytes + block.ByteCount)});
    }
    GraphicsControlBlock control{};
    // Without a graphics control extension this fails, and delay and transparent keep their -1.
    if (DGifSavedExtensionToGCB(g, i, &control) == GIF_OK) {
      out.delay = control.DelayTime;
      out.transparent = control.TransparentColor;
    }
    const std::size_t pixels = static_cast<std::size_t>(desc.Width) * static_cast<std::size_t>(desc.Height);
    out.grays.resize(pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
      const int index = saved.RasterBits[p];
      if (index >= colours->ColorCount) Fail(image + ": a pixel's index is past the colour table");
      const GifColorType colour = colours->Colors[index];
      if (colour.Red != colour.Green || colour.Green != colour.Blue) Fail(image + ": a pixel is not gray");
      out.grays[p] = colour.Red;
    }
    decoded.images.push_back(std::move(out));
  }
  return decoded;
}

void RequireSame(const DecodedGif::Image& image, const heightfield::GrayPicture& picture, const std::string& what) {
  const auto differ = std::mismatch(picture.data(), picture.data() + picture.size(), image.grays.begin());
  Require(image.grays.size() == picture.size() && differ.first == picture.data() + picture.size(),
          what + ": the grays differ from pixel " + std::to_string(differ.first - picture.data()));
  // A transparent index is refused even when the grays match, as pixels that use it would not
  // show.
  Require(image.transparent < 0, what + ": gray level " + std::to_string(image.transparent) + " is transparent");
}

// Joins in file order; no comment at all and an empty one both give an empty string.
std::string CommentOf(const DecodedGif::Image& image) {
  std::string comment;
  for (const auto& extension : image.extensions)
    if (extension.function == COMMENT_EXT_FUNC_CODE) comment.append(extension.bytes.begin(), extension.bytes.end());
  return comment;
}

}  // namespace fuzzing
