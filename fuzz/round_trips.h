#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The writers' round trips: each takes any bytes as a small case (fuzz/writer_case.h), writes it with one
// of the program's writers and reads it back with the format's reference library (or, for the simplest
// formats, by hand), and throws RoundTripFailure (fuzz/round_trip_failure.h) unless every sample, and the
// settings text where the format carries one, comes back exactly. A writer's own exception is a finding
// too: every case is one the writer must take.
namespace fuzzing {

enum class RoundTrip { Deflate, Png, AnimatedPng, Tiff, Exr, Gif, AnimatedGif, Bmp, Raw16 };

// The round trip a corpus folder is for, by the folder's name: "deflate_round_trip", "png_round_trip", ...
std::optional<RoundTrip> RoundTripNamed(std::string_view name);

void Run(RoundTrip roundTrip, const std::uint8_t* data, std::size_t size);

// One function a writer, each in a file of its own.
void DeflateRoundTrip(const std::uint8_t* data, std::size_t size);
void PngRoundTrip(const std::uint8_t* data, std::size_t size);
void AnimatedPngRoundTrip(const std::uint8_t* data, std::size_t size);
void TiffRoundTrip(const std::uint8_t* data, std::size_t size);
void ExrRoundTrip(const std::uint8_t* data, std::size_t size);
void GifRoundTrip(const std::uint8_t* data, std::size_t size);
void AnimatedGifRoundTrip(const std::uint8_t* data, std::size_t size);
void BmpRoundTrip(const std::uint8_t* data, std::size_t size);
void Raw16RoundTrip(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing
