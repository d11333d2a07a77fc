#pragma once

// The TIFF predictors, one row at a time from the caller's samples (in the machine's byte order) to the
// file's bytes (little-endian), as libtiff's encoder would apply them. Plain loops written for the
// vectorizer.

#include <cstdint>

namespace tiff_predictors {

// Horizontal differencing of bytes: each byte less the one before it, modulo 256.
void PredictBytes(const void* samples, int width, std::uint8_t* out);

// Horizontal differencing of 16-bit samples, modulo 2^16, each written little-endian.
void PredictShorts(const void* samples, int width, std::uint8_t* out);

// The floating-point predictor: the row's 4 * width bytes as planes, the most significant byte of every
// sample first, each byte then less the one before it, modulo 256.
void PredictFloats(const void* samples, int width, std::uint8_t* out);

}  // namespace tiff_predictors
