#pragma once

// Functions of the fast path that only its tests call: the kernel's and the middle tier's approximations
// element by element, for the tests of the accuracy the bounds assume of them, and the SIMD target the
// kernel runs on.

#include <cstddef>
#include <cstdint>

#include "heightfield/wave_settings.h"

namespace heightfield::fast {

// The kernel's cosine (for |t| ≤ 3π/2; the kernel's reduced arguments lie within π + 2^-20), element by
// element: for the test of the accuracy the bound assumes of it.
void VectorCosine(const double* arguments, double* cosines, std::size_t count);

// The cosine and the estimated 1/√ of the kernel of gray and 16-bit levels, element by element, for the
// tests of the accuracy the level bound assumes: the cosine of any |θ| ≤ kMaxTheta, 1/√b for b ≥ 1/16.
void VectorLevelCosine(const double* arguments, double* cosines, std::size_t count);
void VectorInverseSqrtEstimate(const double* arguments, double* results, std::size_t count);

// The float kernel's estimate of the attenuation for its bound at a pixel (AttenuationEstimate), element by
// element: times 1 + 2^-7 it must lie above 1/√b.
void VectorAttenuationEstimate(const double* arguments, double* results, std::size_t count);

// The loop kernel's sine (for |t| ≤ 3π/2), element by element, for the test of its accuracy.
void VectorSine(const double* arguments, double* sines, std::size_t count);

// The middle tier's cos θ, for the test of the accuracy its bound assumes: θ reduced by multiples of 2π,
// then the Taylor polynomial of degree 34. For |θ| ≤ 2^26 + 8.
Extended ExtendedCosine(Extended theta);

// The Highway target (HWY_AVX3, HWY_AVX2, ...) the kernel's dispatch picks now: the best the processor
// supports among those compiled, or the one a test chose with hwy::SetSupportedTargetsForTest.
std::int64_t KernelTarget();

}  // namespace heightfield::fast
