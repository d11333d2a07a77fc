/*
 * Inflates a whole stream in one zlib call, then checks its end, its length and its bytes in turn,
 * so that the failure names the first thing that went wrong.
 */
#include "fuzz/zlib_inflate.h"

#include <zlib.h>

#include <algorithm>

#include "fuzz/round_trip_failure.h"

namespace fuzzing {

void RequireInflatesTo(const std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& expected,
                       const std::string& what) {
  // One byte of room more than expected, so a stream holding more than it should is caught.
  std::vector<std::uint8_t> out(expected.size() + 1);
  // Zeroed because inflateInit reads the allocator fields, where null selects zlib's own.
  z_stream z{};
  Require(inflateInit(&z) == Z_OK, "zlib could not start");
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // All input and room are given at once, so anything but Z_STREAM_END means a damaged, cut short
  // or overlong stream.
  const int result = inflate(&z, Z_FINISH);
  const std::string message = z.msg ? z.msg : "";
  const std::size_t produced = out.size() - z.avail_out;
  const uInt left = z.avail_in;
  // Called before the checks, so that a failing one leaves no zlib state allocated; the results
  // are copied out first.
  inflateEnd(&z);
  Require(result == Z_STREAM_END, what + ": zlib did not reach the stream's end (" + std::to_string(result) + " " +
                                      message + ") after " + std::to_string(produced) + " of " +
                                      std::to_string(expected.size()) + " bytes");
  Require(left == 0, what + ": " + std::to_string(left) + " bytes follow the stream's end");
  Require(produced == expected.size(), what + ": inflated to " + std::to_string(produced) + " bytes, not " +
                                           std::to_string(expected.size()));
  const auto differ = std::mismatch(expected.begin(), expected.end(), out.begin());
  Require(differ.first == expected.end(),
          what + ": inflated bytes differ from byte " + std::to_string(differ.first - expected.begin()));
}

}  // namespace fuzzing
