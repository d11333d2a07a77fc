#pragma once

// Rain: drops that land at seeded places and times of a loop, each a packet of rings that spreads from where
// it landed and fades out over its life. Here: which drops there are, which of them a frame shows, and which
// of those may reach a pixel. The height they add at a pixel is evaluated with the waves, in
// reference_pixel.h (AddDrops).
//
// All integer arithmetic is exact; every Extended operation rounds once, in the order written, so that
// every frame is defined to the last bit.

#include <cstdint>
#include <span>
#include <vector>

#include "heightfield/wave_settings.h"

namespace heightfield::rain {

// The allowed values. Within them no rain operation can overflow, divide by zero or be invalid.
inline constexpr std::int32_t kMaxDrops = 1'000'000;
inline constexpr std::int32_t kMaxRings = 1'000;
inline constexpr Extended kMaxLength = 1'000'000;  // the largest radius and wavelength
inline constexpr Extended kMinWaveLength = 0.01L;  // the nearest Extended to 0.01, as "0.01" reads
inline constexpr Extended kMaxAmplitude = 1'000'000;

inline bool DropsAllowed(std::int32_t drops) { return drops >= 0 && drops <= kMaxDrops; }
inline bool RadiusAllowed(Extended radius) { return radius > 0 && radius <= kMaxLength; }
inline bool WaveLengthAllowed(Extended waveLength) { return waveLength >= kMinWaveLength && waveLength <= kMaxLength; }
inline bool RingsAllowed(std::int32_t rings) { return rings >= 1 && rings <= kMaxRings; }
inline bool LifeAllowed(Extended life) { return life > 0 && life <= 1; }
inline bool AmplitudeAllowed(Extended amplitude) { return amplitude >= -kMaxAmplitude && amplitude <= kMaxAmplitude; }
inline bool VariationAllowed(Extended variation) { return variation >= 0 && variation < 1; }

// The largest radius a drop can reach: radius × (1 + variation), one addition then one multiplication.
inline Extended LargestRadius(Extended radius, Extended variation) { return radius * (1 + variation); }

// On a tile of side `side` every drop must lie within half the texture of its own centre, so that the
// nearest image is the only one that reaches a pixel: LargestRadius ≤ S / 2.
inline bool FitsTile(Extended radius, Extended variation, int side) {
  return LargestRadius(radius, variation) <= static_cast<Extended>(side) / 2;
}

// Whether the settings' rain is within every allowed range, the tile's included. With no drops there is
// nothing to check.
bool RainAllowed(const WaveSettings& settings);

// The seeded hash the drops are drawn from, all modulo 2^64.
std::uint64_t Mix64(std::uint64_t z);

// One drop of the loop, as drawn from its five hashes.
struct Drop {
  std::int32_t x = 0;       // column X in [0, S)
  std::int32_t y = 0;       // row Y in [0, S)
  std::uint32_t birth = 0;  // m: the drop lands at time m / 2^32 of the loop
  Extended amplitude = 0;   // A_j
  Extended radius = 0;      // R_j
};

// Drop `j` (0 ≤ j < drops) of the rain on a texture of side `side` (S ≥ 0).
Drop DropOf(const RainSettings& rain, int side, std::int32_t j);

// Which drops the rain keeps: every one while settings.xRain.overlap is on; with it off, in increasing j, a
// drop is left out when its disc meets the disc of an earlier kept drop i: with dx, dy the offset between
// their centres (on a tile, to the nearest image, as a pixel's offset from a drop) and d² = dx² + dy²
// exactly, j is left out when d² < (R_i + R_j) × (R_i + R_j), in Extended, the sum rounded once and the
// product once. Kept drops then never reach the same pixel. The indices j kept, increasing. Linear in
// the drops: only kept drops in the squares of side 2·Rmax around a drop's can meet it. The last answer is
// kept, so the frames of a loop share one. Requires the rain within its allowed ranges.
std::vector<std::int32_t> KeptDrops(const WaveSettings& settings);

// The age of a drop born at `birth` in frame `frame` of a loop of `frames`: n / d with
// n = (frame·2^32 − birth·frames) mod (frames·2^32) in [0, d) and d = frames·2^32, one division.
Extended AgeOf(std::uint32_t birth, int frame, int frames);

// A drop the frame shows (its age below the life).
struct PresentDrop {
  std::int32_t x = 0;
  std::int32_t y = 0;
  Extended amplitude = 0;  // A_j
  Extended front = 0;      // F = p × R_j, the leading ring's radius, p = age / life
  Extended fade = 0;       // w_t = (1 − p) × (1 − p)
};

// The drops of one frame that are present, in increasing j, and an index over the picture that gives, for
// a pixel, those whose packet may reach it: every drop within reach of the pixel's square of the grid, so
// that a pixel costs the drops near it rather than all of them. Requires settings.xRain.drops > 0 and the
// rain within its allowed ranges (RainAllowed).
class RainFrame {
 public:
  RainFrame(const WaveSettings& settings, int frame);

  const std::vector<PresentDrop>& drops() const { return drops_; }
  Extended packetWidth() const { return packetWidth_; }  // W = rings × wavelength
  Extended waveNumber() const { return waveNumber_; }    // k = 2π / wavelength
  bool tile() const { return tile_; }
  int side() const { return side_; }

  // Positions in drops() of the drops that may reach pixel (x, y), increasing: all that do reach it, and
  // perhaps some that do not. For a pixel outside the picture, every present drop.
  std::span<const std::uint32_t> Candidates(int x, int y) const;

 private:
  void BuildIndex();

  std::vector<PresentDrop> drops_;
  Extended packetWidth_ = 0;
  Extended waveNumber_ = 0;
  bool tile_ = false;
  int side_ = 0;
  int cellSide_ = 1;                   // pixels a side of the grid's squares
  int cells_ = 0;                      // squares along each side of the picture
  std::vector<std::uint32_t> starts_;  // each square's candidates: entries_[starts_[c] .. starts_[c + 1])
  std::vector<std::uint32_t> entries_;
  std::vector<std::uint32_t> everyDrop_;
};

}  // namespace heightfield::rain
