// The loop kernel: a block of up to 64 columns for up to kMaxLoopFrames frames of one loop at once.
//
// Per-target code, included by kernel.cpp once for every SIMD target it compiles: the guard toggles with
// HWY_TARGET_TOGGLE in place of #pragma once.

#if defined(HEIGHTFIELD_FAST_LOOP_KERNEL_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef HEIGHTFIELD_FAST_LOOP_KERNEL_INL_H_
#undef HEIGHTFIELD_FAST_LOOP_KERNEL_INL_H_
#else
#define HEIGHTFIELD_FAST_LOOP_KERNEL_INL_H_
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "heightfield/fast/approximations-inl.h"
#include "heightfield/fast/block_kernel-inl.h"
#include "heightfield/fast/kernel.h"
#include "heightfield/fast/sample_lanes-inl.h"
#include "heightfield/fast/scene.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace heightfield::fast::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The kernel for several frames of one loop at once (scenes[f] for frame f; they differ only in the
// waves' phase shifts and the bounds). What does not depend on the frame is computed once a pixel and
// wave: d², r, k·r reduced, its cosine and sine, and the attenuation 1/√(1 + r/λ) (times the fade on a
// tile). Each frame then takes cos(θ − shift) = cos θ·cos shift + sin θ·sin shift, the wave's polynomial
// in it, and adds its height: a few multiply-adds in place of two square roots, a division and a cosine.
// Every operation here is one the loop terms of the bound (scene.cpp) account for.
template <class Sample>
void EvaluateLoopBlockOf(const Scene* scenes, int frames, int x0, int columns, int height, Sample* const* samples,
                         std::size_t stride, std::uint64_t* undecided) {
  const hn::ScalableTag<double> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const auto one = hn::Set(d, 1.0);
  const auto zero = hn::Zero(d);
  const Scene& scene = scenes[0];  // the geometry every frame shares
  const int vectors = (columns + lanes - 1) / lanes;
  using V = decltype(hn::Zero(d));
  V columnsOf[kBlockVectors];
  V tileCentres[kWaveCount][kBlockVectors];
  const double side = static_cast<double>(scene.side);
  const auto sideV = hn::Set(d, side);
  const auto sideSquaredV = hn::Set(d, side * side);
  const auto inverseSideSquaredV = hn::Set(d, side > 0 ? 1 / (side * side) : 0.0);
  for (int k = 0; k < vectors; ++k) columnsOf[k] = hn::Iota(d, static_cast<double>(x0 + k * lanes));
  const auto none = hn::Lt(one, zero);
  const auto every = hn::Not(none);
  // Zeros where no audible wave reaches, as in the block kernel (EvaluateBlockOf).
  const bool audible = AnyAudibleWave(scene);
  if (scene.tile) {
    for (std::size_t w = 0; w < kWaveCount; ++w) {
      const auto centre = hn::Set(d, scene.waves[w].centreX);
      for (int k = 0; k < vectors; ++k) {
        auto dx = hn::Sub(centre, columnsOf[k]);
        dx = hn::Add(dx, hn::IfThenElseZero(hn::Lt(dx, zero), sideV));
        dx = hn::Sub(dx, hn::IfThenElseZero(hn::Gt(hn::Add(dx, dx), sideV), sideV));
        tileCentres[w][k] = hn::Add(columnsOf[k], dx);
      }
    }
  }
  // Each frame's phase, per wave, and the wave's polynomial: the same on every row.
  double cosShift[kMaxLoopFrames][kWaveCount];
  double sinShift[kMaxLoopFrames][kWaveCount];
  for (int f = 0; f < frames; ++f)
    for (std::size_t w = 0; w < kWaveCount; ++w) {
      cosShift[f][w] = scenes[f].waves[w].cosShift;
      sinShift[f][w] = scenes[f].waves[w].sinShift;
    }
  std::uint64_t rowUndecided[kMaxLoopFrames];
  if (!audible) {
    // Every wave silent: v is the zero (+0)·scale in every frame, whose sample (where the zero is decided)
    // is the background the frames hold already (EvaluateLoopBlock's precondition), but for a float or
    // double of a negative scale (−0), stored here. Only the pixels beyond a wave's limit are left open,
    // the same in every frame.
    const bool negativeZero = std::is_floating_point_v<Sample> && std::signbit(scene.scale);
    const auto v = hn::Mul(zero, hn::Set(d, scene.scale));
    for (int y = 0; y < height; ++y) {
      std::uint64_t open = 0;
      for (int k = 0; k < vectors; ++k) {
        auto outside = none;
        for (std::size_t w = 0; w < kWaveCount; ++w) {
          const Wave& wave = scene.waves[w];
          double dy = wave.centreY - static_cast<double>(y);
          if (scene.tile) dy = TileOffset(dy, side);
          const auto dx = hn::Sub(scene.tile ? tileCentres[w][k] : hn::Set(d, wave.centreX), columnsOf[k]);
          const auto d2 = hn::MulAdd(dx, dx, hn::Set(d, dy * dy));
          // Beyond its reach on a tile a wave adds exactly nothing, as in the loop below.
          if (scene.tile && hn::AllFalse(d, hn::Lt(hn::Mul(d2, hn::Set(d, 4.0)), sideSquaredV))) continue;
          outside = hn::Or(outside, hn::Gt(d2, hn::Set(d, wave.squaredDistanceLimit)));
        }
        const int j = k * lanes;
        const int count = columns - j < lanes ? columns - j : lanes;
        if (negativeZero) {
          for (int f = 0; f < frames; ++f) {
            Sample* row = samples[f] + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0);
            FinishLanes(d, v, outside, hn::Not(outside), scenes[f].bound, row + j, count);
          }
        }
        open |= LaneBits(d, outside, count) << j;
      }
      for (int f = 0; f < frames; ++f)
        undecided[static_cast<std::size_t>(f) * static_cast<std::size_t>(height) + static_cast<std::size_t>(y)] = open;
    }
    return;
  }
  for (int y = 0; y < height; ++y) {
    double dy2[kWaveCount];
    for (std::size_t w = 0; w < kWaveCount; ++w) {
      double dy = scene.waves[w].centreY - static_cast<double>(y);
      if (scene.tile) dy = TileOffset(dy, side);
      dy2[w] = dy * dy;
    }
    for (int f = 0; f < frames; ++f) rowUndecided[f] = 0;
    for (int k = 0; k < vectors; ++k) {
      // What every frame shares, wave by wave: cos and sin of k·r reduced, and the attenuation.
      V c0[kWaveCount], s0[kWaveCount], attenuation[kWaveCount];
      auto outside = none;
      auto reached = none;  // lanes some audible wave reaches
      for (std::size_t w = 0; w < kWaveCount; ++w) {
        const Wave& wave = scene.waves[w];
        const auto dx = hn::Sub(scene.tile ? tileCentres[w][k] : hn::Set(d, wave.centreX), columnsOf[k]);
        const auto d2 = hn::MulAdd(dx, dx, hn::Set(d, dy2[w]));
        const auto fourD2 = hn::Mul(d2, hn::Set(d, 4.0));
        const auto reaches = scene.tile ? hn::Lt(fourD2, sideSquaredV) : every;
        if (scene.tile && hn::AllFalse(d, reaches)) {
          // Beyond the wave's reach on a tile: it adds exactly nothing (h·0 + sum = sum, h finite).
          c0[w] = s0[w] = attenuation[w] = zero;
          continue;
        }
        const auto beyond = hn::Gt(d2, hn::Set(d, wave.squaredDistanceLimit));
        outside = hn::Or(outside, beyond);
        if (wave.silent) {
          // A zero wherever it is evaluated: only its limit matters, and it adds nothing.
          c0[w] = s0[w] = attenuation[w] = zero;
          continue;
        }
        reached = hn::Or(reached, reaches);
        const auto r = hn::Sqrt(d2);
        // k·r as the still kernel forms θ with a shift of 0, reduced the same way.
        const auto theta = hn::MulAdd(r, hn::Set(d, wave.kHigh), hn::Mul(r, hn::Set(d, wave.kLow)));
        const auto m = hn::Round(hn::Mul(theta, hn::Set(d, kInverseTwoPi)));
        auto t = hn::NegMulAdd(m, hn::Set(d, kTwoPiPart1), theta);
        t = hn::NegMulAdd(m, hn::Set(d, kTwoPiPart2), t);
        t = hn::NegMulAdd(m, hn::Set(d, kTwoPiPart3), t);
        t = hn::IfThenZeroElse(beyond, t);
        c0[w] = ReducedCosine(d, t);
        s0[w] = ReducedSine(d, t);
        auto factor = hn::Div(one, hn::Sqrt(hn::MulAdd(r, hn::Set(d, wave.inverseWaveLength), one)));
        if (scene.tile) {
          const auto oneLess = hn::NegMulAdd(fourD2, inverseSideSquaredV, one);
          factor = hn::IfThenElseZero(reaches, hn::Mul(factor, hn::Mul(oneLess, oneLess)));
        }
        attenuation[w] = factor;
      }
      const int j = k * lanes;
      const int count = columns - j < lanes ? columns - j : lanes;
      const auto zeros = hn::Not(hn::Or(reached, outside));
      for (int f = 0; f < frames; ++f) {
        auto sum = zero;
        for (std::size_t w = 0; w < kWaveCount; ++w) {
          const Wave& wave = scene.waves[w];
          const auto c = hn::MulAdd(c0[w], hn::Set(d, cosShift[f][w]), hn::Mul(s0[w], hn::Set(d, sinShift[f][w])));
          const auto h = hn::MulAdd(
              hn::MulAdd(hn::MulAdd(hn::MulAdd(hn::Set(d, wave.power[4]), c, hn::Set(d, wave.power[3])), c,
                                    hn::Set(d, wave.power[2])),
                         c, hn::Set(d, wave.power[1])),
              c, hn::Set(d, wave.power[0]));
          sum = hn::MulAdd(h, attenuation[w], sum);
        }
        Sample* row = samples[f] + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0);
        const auto v = hn::Mul(sum, hn::Set(d, scenes[f].scale));
        const auto open = FinishLanes(d, v, outside, zeros, scenes[f].bound, row + j, count);
        rowUndecided[f] |= LaneBits(d, open, count) << j;
      }
    }
    for (int f = 0; f < frames; ++f)
      undecided[static_cast<std::size_t>(f) * static_cast<std::size_t>(height) + static_cast<std::size_t>(y)] =
          rowUndecided[f];
  }
}

}  // namespace heightfield::fast::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // HEIGHTFIELD_FAST_LOOP_KERNEL_INL_H_
