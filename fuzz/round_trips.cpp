/*
 * Ties each round trip's name and enum value to its function in one table, searched by name in
 * RoundTripNamed and by value in Run.
 */
#include "fuzz/round_trips.h"

#include <array>
#include <utility>

namespace fuzzing {
namespace {

using Function = void (*)(const std::uint8_t*, std::size_t);

struct Entry {
  std::string_view name;
  RoundTrip roundTrip;
  Function function;
};

// The size must match the rows. With 10 and nine rows, the spare entry would have a null function
// and the value 0, which is Deflate, and Run would call it.
constexpr std::array<Entry, 9> kEntries{{
    {"deflate_round_trip", RoundTrip::Deflate, DeflateRoundTrip},
    {"png_round_trip", RoundTrip::Png, PngRoundTrip},
    {"animated_png_round_trip", RoundTrip::AnimatedPng, AnimatedPngRoundTrip},
    {"tiff_round_trip", RoundTrip::Tiff, TiffRoundTrip},
    {"exr_round_trip", RoundTrip::Exr, ExrRoundTrip},
    {"gif_round_trip", RoundTrip::Gif, GifRoundTrip},
    {"animated_gif_round_trip", RoundTrip::AnimatedGif, AnimatedGifRoundTrip},
    {"bmp_round_trip", RoundTrip::Bmp, BmpRoundTrip},
    {"raw16_round_trip", RoundTrip::Raw16, Raw16RoundTrip},
}};

}  // namespace

std::optional<RoundTrip> RoundTripNamed(std::string_view name) {
  for (const Entry& entry : kEntries)
    if (entry.name == name) return entry.roundTrip;
  return std::nullopt;
}

// A value without a row runs nothing and reports nothing.
void Run(RoundTrip roundTrip, const std::uint8_t* data, std::size_t size) {
  for (const Entry& entry : kEntries)
    if (entry.roundTrip == roundTrip) entry.function(data, size);
}

}  // namespace fuzzing
