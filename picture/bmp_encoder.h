#pragma once

#include <cstdint>

#include "heightfield/gray_picture.h"
#include "work/progress.h"

class QIODevice;

// Uncompressed Windows bitmaps of a gray picture: 24 bits a pixel (blue, green, red; rows padded to four
// bytes) for the picture's own ".bmp" writer, 32 bits a pixel (blue, green, red, one zero byte) for the
// encoders' default. Rows are written bottom-up, a block at a time, straight to the device: no copy of the
// whole picture is made, whatever its size.
enum class BmpDepth { Bits24 = 24, Bits32 = 32 };

// The file's size in bytes. The format stores it in 32 bits, which bounds the picture.
std::uint64_t BmpFileBytes(int width, int height, BmpDepth depth);

// The largest side of a square picture whose BMP file of `depth` fits the format.
int LargestBmpSide(BmpDepth depth);

// Throws PictureFileError "The picture is too large for a BMP file ..." when `picture` does not fit; call it
// before any work is done.
void RequireBmpFits(const heightfield::GrayPicture& picture, BmpDepth depth);

// Throws PictureFileError when the picture does not fit, WriteFailure when the device fails, and
// work::Cancelled when the observer asks to stop (checked between blocks of rows).
void WriteBmp(const heightfield::GrayPicture& picture, BmpDepth depth, QIODevice& device,
              const work::ProgressObserver* observer = nullptr);
