/*
 * Hands giflib's bytes to the device; after one failure each later call reports 0 without touching
 * the device.
 */
#include "picture/gif/gif_output.h"

#include "picture/device_write.h"

int WriteGifToDevice(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* output = static_cast<GifOutput*>(gif->UserData);
  if (output->failure) return 0;
  try {
    WriteAll(*output->device, bytes, count);
    return count;
  } catch (...) {
    output->failure = std::current_exception();
    return 0;
  }
}
