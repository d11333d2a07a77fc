/*
 * Decodes a PNG in memory with libpng and turns its errors and warnings into a RoundTripFailure.
 * Read feeds libpng from Source; Error and Warning note the first message there, and Error then
 * jumps back to the latest setjmp in DecodePng. DecodePng records success in a flag, copies the
 * texts and destroys the reader, and only then judges the result, so that those throws leak
 * nothing.
 */
#include "fuzz/png_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "fuzz/round_trip_failure.h"

namespace fuzzing {
namespace {

// What libpng's callbacks work on. Plain data only: libpng leaves an error by longjmp, which must not skip
// a destructor.
struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  // The first message only; empty means that libpng had nothing to say.
  char problem[256];
};

void Read(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // png_error does not return, so the copy below never runs past the data.
  if (count > source->size - source->at) png_error(png, "the file ends early");
  std::memcpy(out, source->data + source->at, count);
  source->at += count;
}

void Note(Source* source, const char* kind, png_const_charp message) {
  if (source->problem[0] == 0) std::snprintf(source->problem, sizeof source->problem, "%s: %s", kind, message);
}

// libpng requires that an error handler does not return. The jump makes setjmp give 1, which skips
// the rest of the guarded block.
[[noreturn]] void Error(png_structp png, png_const_charp message) {
  Note(static_cast<Source*>(png_get_error_ptr(png)), "error", message);
  png_longjmp(png, 1);
}

void Warning(png_structp png, png_const_charp message) {
  Note(static_cast<Source*>(png_get_error_ptr(png)), "warning", message);
}

}  // namespace

DecodedPng DecodePng(const std::uint8_t* png, std::size_t size, const std::string& what) {
  Source source{png, size, 0, {}};
  DecodedPng decoded;
  // Made before setjmp, like decoded, so a jump back leaves both whole.
  std::vector<png_bytep> rows;
  png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, Error, Warning);
  Require(reader != nullptr, "libpng could not start");
  png_infop info = png_create_info_struct(reader);
  // Set between setjmp and a longjmp, so kept in memory.
  volatile bool read = false;
  if (info && setjmp(png_jmpbuf(reader)) == 0) {
    png_set_read_fn(reader, &source, Read);
    // By default libpng only warns of a bad CRC in an ancillary chunk and drops the chunk; this
    // makes it an error there too.
    png_set_crc_action(reader, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(reader, info);
    decoded.width = png_get_image_width(reader, info);
    decoded.height = png_get_image_height(reader, info);
    decoded.bitDepth = png_get_bit_depth(reader, info);
    decoded.colorType = png_get_color_type(reader, info);
    decoded.interlace = png_get_interlace_type(reader, info);
    read = true;
  }
  if (read && decoded.interlace == PNG_INTERLACE_NONE) {
    // Cleared again, so that an error in the pixel data counts as unread although the header was
    // fine. The buffers are sized before the second setjmp, so no jump crosses an allocation.
    read = false;
    const std::size_t rowBytes = png_get_rowbytes(reader, info);
    decoded.pixels.resize(rowBytes * decoded.height);
    rows.resize(decoded.height);
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = decoded.pixels.data() + y * rowBytes;
    if (setjmp(png_jmpbuf(reader)) == 0) {
      png_read_image(reader, rows.data());
      png_read_end(reader, info);
      read = true;
    }
  }
  if (read) {
    png_textp texts = nullptr;
    const int count = png_get_text(reader, info, &texts, nullptr);
    // For iTXt chunks libpng puts the length in itxt_length and leaves text_length at 0.
    for (int i = 0; i < count; ++i)
      decoded.texts.emplace_back(texts[i].key, std::string(texts[i].text, texts[i].compression >= PNG_ITXT_COMPRESSION_NONE
                                                                              ? texts[i].itxt_length
                                                                              : texts[i].text_length));
  }
  png_destroy_read_struct(&reader, info ? &info : nullptr, nullptr);
  // An error is reported here; a picture that was read with a mere warning passes this check and
  // fails two lines further down.
  Require(read || source.problem[0] == 0, what + ": libpng " + source.problem);
  Require(read, what + ": libpng read an interlaced picture");
  Require(source.problem[0] == 0, what + ": libpng " + source.problem);
  // Bytes after the end chunk are never asked for, so at stays short of size.
  Require(source.at == size, what + ": libpng stopped " + std::to_string(size - source.at) + " bytes before the end");
  return decoded;
}

}  // namespace fuzzing
