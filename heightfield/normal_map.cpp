#include "heightfield/normal_map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace heightfield {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The byte of one unit-vector component: round(255 · (n + 1) / 2), halves away from zero. A unit vector's
// component is within −1..1, so the level is within 0..255: its whole part and its fraction (exact, as the
// fraction of any double is) give the rounding without a call into the maths library, which took a quarter
// of a normal map's time.
std::uint8_t Channel(double n) {
  const double level = std::clamp(255.0 * (n + 1.0) / 2.0, 0.0, 255.0);
  const auto whole = static_cast<int>(level);
  return static_cast<std::uint8_t>(whole + (level - static_cast<double>(whole) >= 0.5 ? 1 : 0));
}

// One slope, scaled: NaN (nothing known) counts as no slope.
double Slope(double strength, double after, double before) {
  const double slope = strength * (after - before) / 2.0;
  return std::isnan(slope) ? 0.0 : slope;
}

// Writes the unit vector along (a, b, 1) as R, G, B.
void WriteNormal(double a, double b, std::uint8_t* rgb) {
  double nx = 0, ny = 0, nz = 0;
  const bool infiniteA = std::isinf(a), infiniteB = std::isinf(b);
  if (infiniteA || infiniteB) {
    // The limit of the finite case: the infinite axes dominate and the normal lies in the picture's plane.
    const double share = infiniteA && infiniteB ? 1.0 / std::sqrt(2.0) : 1.0;
    nx = infiniteA ? std::copysign(share, a) : 0.0;
    ny = infiniteB ? std::copysign(share, b) : 0.0;
  } else {
    // Divided by the largest magnitude first, the squares stay within 1..3 and cannot overflow; whatever
    // underflows is below what a byte can show. (Most slopes are below 1, and a division by 1 is none.)
    const double largest = std::max({std::abs(a), std::abs(b), 1.0});
    const bool gentle = largest == 1.0;
    const double x = gentle ? a : a / largest, y = gentle ? b : b / largest, z = gentle ? 1.0 : 1.0 / largest;
    const double length = std::sqrt(x * x + y * y + z * z);
    nx = x / length;
    ny = y / length;
    nz = z / length;
  }
  rgb[0] = Channel(nx);
  rgb[1] = Channel(ny);
  rgb[2] = Channel(nz);
}

// The normals of `count` finite slopes (a, b) as channel bytes, in loops without branches that the compiler
// turns into vector code: the same operations as WriteNormal, each rounded alike, so the same bytes.
// Dividing by a largest magnitude of 1 changes nothing, so the gentle slopes need no case of their own.
// Compiled for wider vectors too, chosen when the program starts by what the processor has: for AVX-512 as
// the x86-64-v4 level, whose tuning uses the full 512-bit registers (plain "avx512f" kept to 256 bits); on
// the four-wave normal-map loop at 1024 the command took 9 % less processor time, the same bytes.
__attribute__((target_clones("default", "avx2", "arch=x86-64-v4"))) void FiniteNormals(const double* a, const double* b,
                                                                                   int count, std::uint8_t* red,
                                                                                   std::uint8_t* green,
                                                                                   std::uint8_t* blue) {
  const auto channel = [](double n) {
    const double level = std::min(std::max(255.0 * (n + 1.0) / 2.0, 0.0), 255.0);
    const auto whole = static_cast<int>(level);
    return static_cast<std::uint8_t>(whole + (level - static_cast<double>(whole) >= 0.5 ? 1 : 0));
  };
  for (int i = 0; i < count; ++i) {
    const double largest = std::max(std::max(std::abs(a[i]), std::abs(b[i])), 1.0);
    const double x = a[i] / largest, y = b[i] / largest, z = 1.0 / largest;
    const double length = std::sqrt(x * x + y * y + z * z);
    red[i] = channel(x / length);
    green[i] = channel(y / length);
    blue[i] = channel(z / length);
  }
}

// The columns [start, start + count) between the borders, count at most kRun: the slopes, the normals of
// the finite ones, then WriteNormal for the few with an infinite slope.
constexpr int kRun = 256;
void NormalsOfRun(const double* above, const double* here, const double* below, int start, int count, double strength,
                  double greenSign, std::uint8_t* rgb) {
  if (count <= 0) return;
  double a[kRun], b[kRun];
  std::uint8_t red[kRun], green[kRun], blue[kRun];
  int infinite = 0;
  for (int i = 0; i < count; ++i) {
    const auto x = static_cast<std::size_t>(start + i);
    const double gx = Slope(strength, here[x + 1], here[x - 1]);
    const double gy = Slope(strength, below[x], above[x]);
    const bool infiniteHere = (std::abs(gx) == kInfinity) | (std::abs(gy) == kInfinity);
    infinite |= infiniteHere;
    // An infinite slope's normal is written below; 0 keeps the arithmetic defined for it meanwhile.
    a[i] = infiniteHere ? 0.0 : -gx;
    b[i] = infiniteHere ? 0.0 : greenSign * gy;
  }
  FiniteNormals(a, b, count, red, green, blue);
  std::uint8_t* out = rgb + 3 * static_cast<std::size_t>(start);
  for (int i = 0; i < count; ++i) {
    out[3 * i] = red[i];
    out[3 * i + 1] = green[i];
    out[3 * i + 2] = blue[i];
  }
  if (!infinite) return;
  for (int i = 0; i < count; ++i) {
    const auto x = static_cast<std::size_t>(start + i);
    const double gx = Slope(strength, here[x + 1], here[x - 1]);
    const double gy = Slope(strength, below[x], above[x]);
    if (std::abs(gx) == kInfinity || std::abs(gy) == kInfinity) WriteNormal(-gx, greenSign * gy, out + 3 * i);
  }
}

// Columns a flat stretch is looked for in: where every height around them is the same, both slopes are
// zero (or NaN, for two equal infinities or NaNs, which counts as none), and the normal points straight out.
// A loop of rain is mostly still water between its rings: at 1024, 83 % of such stretches are flat.
constexpr int kFlatStretch = 32;

// Whether the heights about the columns [start, start + count) are all the same, bit for bit: left and
// right in `here`, above and below. Bits, not values, so that the comparisons are plain vector code; the
// same bits are the same height, or the same infinity or NaN, whose differences count as no slope.
bool FlatAround(const double* above, const double* here, const double* below, int start, int count) {
  const auto bits = [](double height) { return std::bit_cast<std::uint64_t>(height); };
  const std::uint64_t level = bits(here[start]);
  std::uint64_t differing = 0;
  for (int i = -1; i <= count; ++i) differing |= bits(here[start + i]) ^ level;
  for (int i = 0; i < count; ++i) differing |= (bits(above[start + i]) ^ level) | (bits(below[start + i]) ^ level);
  return differing == 0;
}

// The columns between the borders, a run at a time, where they are not flat; the flat ones straight out.
void InnerNormals(const double* above, const double* here, const double* below, int first, int end, double strength,
                  double greenSign, std::uint8_t* rgb) {
  // The normal of zero slopes, (0, 0, 1), as FiniteNormals writes it.
  constexpr std::uint8_t kStraightOut[3] = {128, 128, 255};
  int pending = first;  // the first column of the stretches not yet written, all of them not flat
  const auto writePending = [&](int upTo) {
    for (int start = pending; start < upTo; start += kRun)
      NormalsOfRun(above, here, below, start, std::min(kRun, upTo - start), strength, greenSign, rgb);
    pending = upTo;
  };
  for (int start = first; start < end; start += kFlatStretch) {
    const int count = std::min(kFlatStretch, end - start);
    if (!FlatAround(above, here, below, start, count)) continue;
    writePending(start);
    std::uint8_t* out = rgb + 3 * static_cast<std::size_t>(start);
    for (int i = 0; i < count; ++i) std::memcpy(out + 3 * i, kStraightOut, 3);
    pending = start + count;
  }
  writePending(end);
}

}  // namespace

void NormalMapRow(const HeightMap<double>& heights, int y, double strength, NormalConvention convention,
                  std::uint8_t* rgb, NormalEdges edges) {
  if (!std::isfinite(strength)) throw std::invalid_argument("The normal map strength must be a finite number");
  const int width = heights.width;
  if (width <= 0) return;
  const auto rowOf = [&](int row) {
    return heights.samples.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
  };
  const bool wrap = edges == NormalEdges::Wrap;
  const int height = heights.height;
  const double* above = rowOf(wrap ? (y + height - 1) % height : std::max(y - 1, 0));
  const double* here = rowOf(y);
  const double* below = rowOf(wrap ? (y + 1) % height : std::min(y + 1, height - 1));
  // Green points up in OpenGL's convention, against the picture's rows.
  const double greenSign = convention == NormalConvention::OpenGl ? 1.0 : -1.0;
  const auto pixel = [&](int x, int leftX, int rightX) {
    const auto column = static_cast<std::size_t>(x);
    const double gx = Slope(strength, here[rightX], here[leftX]);
    const double gy = Slope(strength, below[column], above[column]);
    WriteNormal(-gx, greenSign * gy, rgb + 3 * column);
  };
  // The border columns take their neighbours as the edges say; the ones between have both.
  pixel(0, wrap ? width - 1 : 0, std::min(1, width - 1));
  InnerNormals(above, here, below, 1, width - 1, strength, greenSign, rgb);
  if (width > 1) pixel(width - 1, width - 2, wrap ? 0 : width - 1);
}

}  // namespace heightfield
