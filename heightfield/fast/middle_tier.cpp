#include "heightfield/fast/middle_tier.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "heightfield/fast/testing.h"
#include "heightfield/reference_pixel.h"

namespace heightfield::fast {
namespace {

// The middle tier's argument reduction: 2π = kTwoPiHigh + kTwoPiMiddle + kTwoPiLow to about 2^-133. The
// first two have 32 significant bits, so m·kTwoPiHigh and m·kTwoPiMiddle are exact for |m| ≤ 2^32.
constexpr Extended kTwoPiHigh = 0xC90FDAA2p-29L;
constexpr Extended kTwoPiMiddle = 0x85A308D3p-63L;
constexpr Extended kTwoPiLow = 0x98CC51701B839A25p-130L;
constexpr Extended kExtendedInverseTwoPi = 1 / reference::kTwoPi;  // any approximation will do: it only picks m

// (−1)^k / (2k)! for k = 0..17, each rounded to nearest Extended.
constexpr Extended kCosineTaylor[18] = {
    0x8000000000000000p-63L,  -0x8000000000000000p-64L, 0xAAAAAAAAAAAAAAABp-68L,  -0xB60B60B60B60B60Bp-73L,
    0xD00D00D00D00D00Dp-79L,  -0x93F27DBBC4FAE397p-85L, 0x8F76C77FC6C4BDAAp-92L,  -0xC9CBA54603E4E906p-100L,
    0xD73F9F399DC0F88Fp-108L, -0xB413C31DCBECBBDEp-116L, 0xF2A15D201011283Dp-125L, -0x8671CB6DBFC294A3p-133L,
    0xF96780CB97ABBE65p-143L, -0xC4742FE35272CD1Cp-152L, 0x850C5131A842E9BAp-161L, -0x9C9962823EB07306p-171L,
    0xA1A6973C1FADE217p-181L, -0x9388118E07EBD0A0p-191L};

}  // namespace

bool InsideKernelLimits(const Scene& scene, int x, int y) {
  for (std::size_t i = 0; i < kWaveCount; ++i) {
    const ExtendedWave& wave = scene.extendedWaves[i];
    // Centres within 2^24 and coordinates within 2^15: d² is below 2^51, exact in double as in the kernel.
    const std::int64_t dx = scene.tile ? reference::TileOffset(wave.centreX, x, scene.side) : wave.centreX - x;
    const std::int64_t dy = scene.tile ? reference::TileOffset(wave.centreY, y, scene.side) : wave.centreY - y;
    if (static_cast<double>(dx * dx + dy * dy) > scene.waves[i].squaredDistanceLimit) return false;
  }
  return true;
}

namespace {

// θ reduced by a multiple of 2π to |t| ≤ π + 2^-30, and t².
Extended ReducedSquare(Extended theta) {
  // Adding and taking away 1.5·2^63 rounds to an integer (the sum lies in [2^63, 2^64), where the spacing
  // is 1) without the cost of a library call that saves the rounding mode.
  constexpr Extended kRounder = 0xC000000000000000p0L;
  const Extended m = (theta * kExtendedInverseTwoPi + kRounder) - kRounder;
  Extended t = theta - m * kTwoPiHigh;
  t = t - m * kTwoPiMiddle;
  t = t - m * kTwoPiLow;
  return t * t;
}

}  // namespace

Extended ExtendedCosine(Extended theta) {
  const Extended z = ReducedSquare(theta);
  Extended p = kCosineTaylor[17];
  for (std::size_t k = 17; k-- > 0;) p = p * z + kCosineTaylor[k];
  return p;
}

Extended ExtendedScaledHeight(const Scene& scene, int x, int y) {
  // r and θ of every audible wave first, then their cosines step by step two at a time: each polynomial is
  // a chain of dependent operations, and two chains keep the floating-point unit busy. The operations on
  // each value are those of ExtendedCosine. A silent wave's height is +0 wherever the reference evaluates
  // it (Wave::silent), and adding +0 changes nothing but the sign of a zero sum, which no tier decides from
  // here but the double one of a tile (ResolvePixel), where +0 is the reference's own: so it is not
  // evaluated, and the start-up scene's one wave costs a quarter of four.
  std::array<std::size_t, kWaveCount> audible{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < kWaveCount; ++i) {
    if (!scene.waves[i].silent) audible[count++] = i;
  }
  std::array<Extended, kWaveCount> r{};
  std::array<Extended, kWaveCount> z{};
  // On a tile: the fade w of each wave, 0 for a wave that does not reach the pixel (reference WaveHeight).
  std::array<Extended, kWaveCount> fade{1, 1, 1, 1};
  std::array<bool, kWaveCount> reaches{true, true, true, true};
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t i = audible[n];
    const ExtendedWave& wave = scene.extendedWaves[i];
    // r, θ and the attenuation base exactly as the reference forms them.
    std::int64_t dx = wave.centreX - x;
    std::int64_t dy = wave.centreY - y;
    if (scene.tile) {
      dx = reference::TileOffset(wave.centreX, x, scene.side);
      dy = reference::TileOffset(wave.centreY, y, scene.side);
      const std::int64_t sideSquared = std::int64_t{scene.side} * scene.side;
      const std::int64_t d2 = dx * dx + dy * dy;
      if (4 * d2 >= sideSquared) {
        reaches[i] = false;
        dx = dy = 0;  // any finite values: the wave's height is taken as 0
      } else {
        const Extended oneLess = 1 - static_cast<Extended>(4 * d2) / static_cast<Extended>(sideSquared);
        fade[i] = oneLess * oneLess;
      }
    }
    const std::uint64_t d2 = static_cast<std::uint64_t>(dx * dx) + static_cast<std::uint64_t>(dy * dy);
    r[i] = std::sqrt(static_cast<Extended>(d2));
    z[i] = ReducedSquare(wave.k * r[i] - wave.shift);
  }
  std::array<Extended, kWaveCount> cosine{};
  for (std::size_t n = 0; n < count; n += 2) {
    // Two chains in scalars fit the x87 register stack; in an array each step would pass through memory.
    // An odd wave out is paired with itself.
    const std::size_t i0 = audible[n];
    const std::size_t i1 = n + 1 < count ? audible[n + 1] : i0;
    const Extended z0 = z[i0];
    const Extended z1 = z[i1];
    Extended p0 = kCosineTaylor[17];
    Extended p1 = kCosineTaylor[17];
#pragma GCC unroll 17
    for (std::size_t k = 17; k-- > 0;) {
      p0 = p0 * z0 + kCosineTaylor[k];
      p1 = p1 * z1 + kCosineTaylor[k];
    }
    cosine[i0] = p0;
    cosine[i1] = p1;
  }

  std::array<Extended, kWaveCount> h{};
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t i = audible[n];
    const ExtendedWave& wave = scene.extendedWaves[i];
    const Extended c = cosine[i];
    const Extended c2 = 2 * (c * c) - 1;
    const Extended c3 = c * (2 * c2 - 1);
    const Extended c4 = 2 * (c2 * c2) - 1;
    const Extended polynomial =
        ((wave.coefficient[0] * c + wave.coefficient[1] * c2) + wave.coefficient[2] * c3) + wave.coefficient[3] * c4;

    const Extended base = 1 + r[i] / wave.waveLength;
    h[i] = polynomial * (1 / std::sqrt(base));
    if (scene.tile) h[i] = reaches[i] ? h[i] * fade[i] : Extended{0};
  }
  const Extended sum = ((h[0] + h[1]) + h[2]) + h[3];
  return scene.gain * (sum / scene.divisor);
}

template <class Sample>
bool DecideSample(Extended v, Extended bound, Sample& sample) {
  if (!std::isfinite(v) || !std::isfinite(bound)) return false;
  // One step outward covers the rounding of each end.
  const Extended low = std::nextafter(v - bound, -HUGE_VALL);
  const Extended high = std::nextafter(v + bound, HUGE_VALL);
  if constexpr (std::is_floating_point_v<Sample>) {
    if (!(low > 0 || high < 0)) return false;
  }
  Sample atLow{};
  Sample atHigh{};
  reference::ToSample(low, atLow);
  reference::ToSample(high, atHigh);
  if (std::memcmp(&atLow, &atHigh, sizeof(Sample)) != 0) return false;
  sample = atLow;
  return true;
}

template bool DecideSample(Extended, Extended, std::uint8_t&);
template bool DecideSample(Extended, Extended, std::uint16_t&);
template bool DecideSample(Extended, Extended, float&);
template bool DecideSample(Extended, Extended, double&);

}  // namespace heightfield::fast
