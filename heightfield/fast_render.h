#pragma once

// The fast path of Render: the height model in double precision, vectorized, on all cores, with a bound on
// its distance from the extended evaluation that decides, pixel by pixel, whether the double result fixes
// the gray level or the pixel must be computed the plain way (reference_pixel.h). It lives in
// heightfield/fast/: the scene and its bounds (scene.h), the vector kernel (kernel.h), the middle tier
// (middle_tier.h) and the stripe drivers (stripes.h), which are what callers use.

#include "heightfield/fast/scene.h"    // IWYU pragma: export
#include "heightfield/fast/stripes.h"  // IWYU pragma: export
