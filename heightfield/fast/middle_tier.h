#pragma once

// The middle tier: pixels the kernel's double result leaves undecided, evaluated again in Extended,
// planned like the kernel, under a bound far smaller than the kernel's.

#include <cstdint>

#include "heightfield/fast/scene.h"

namespace heightfield::fast {

// True when pixel (x, y) lies within every wave's squaredDistanceLimit: the kernel evaluates it, and both
// of its bounds hold there.
bool InsideKernelLimits(const Scene& scene, int x, int y);

// The middle tier: the scaled height v of pixel (x, y) planned like the kernel but in Extended arithmetic
// (the reference's own r, θ, coefficients and attenuation base; one cosine a wave, by a polynomial, and
// the multiples by recurrences; 1/√ for the attenuation), about 20 times cheaper than the reference.
// Within the kernel's limits it lies within scene.extendedBound of the reference's v.
Extended ExtendedScaledHeight(const Scene& scene, int x, int y);

// Decides the sample of an Extended v known to lie within `bound` of the reference's: true, with `sample`
// set, when every value within `bound` of v (v included) gives the same sample, and for float samples none
// of them is 0, whose sign would be in doubt. Every conversion is monotonic, so the two ends decide.
template <class Sample>
bool DecideSample(Extended v, Extended bound, Sample& sample);

}  // namespace heightfield::fast
