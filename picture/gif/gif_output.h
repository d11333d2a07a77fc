#pragma once

#include <gif_lib.h>

#include <exception>

class QIODevice;

// What giflib's output function needs: the device, and the first failure, kept here because an exception
// must not unwind through giflib's C frames. The writer rethrows `failure` once giflib has returned.
struct GifOutput {
  QIODevice* device;
  std::exception_ptr failure;
};

// giflib's output function (EGifOpen) for a GifOutput in the handle's UserData: writes all of `bytes` to
// the device, or keeps the failure and reports nothing written.
int WriteGifToDevice(GifFileType* gif, const GifByteType* bytes, int count);
