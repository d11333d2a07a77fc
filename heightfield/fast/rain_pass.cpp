#include "heightfield/fast/rain_pass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "heightfield/fast/kernel.h"
#include "heightfield/fast/middle_tier.h"
#include "heightfield/rain.h"
#include "heightfield/reference_pixel.h"

namespace heightfield::fast {
namespace {

// Units in the last place as in scene.cpp: u for double, e for Extended.
constexpr Extended u = 0x1p-53L;
constexpr Extended e = 0x1p-64L;
constexpr double kU = 0x1p-53;
constexpr double kE = 0x1p-64;
// The library's double cos is taken to be within 4u of the cosine (glibc's is within one ulp, 2u at most
// for results up to 1); the test suite checks it on the arguments a drop gives.
constexpr Extended kCosineError = 4 * u;

constexpr std::uint8_t kPresent = 1;  // some drop is present and decided at the pixel
constexpr std::uint8_t kOpen = 2;     // some drop's presence is not decided

}  // namespace

// The drops' bound. Write x for the reference's values (Extended, one rounding e a operation) and d for
// the pass's (double, u a operation); F, w_t, W, k and the coefficients C_n of A = A_j / 2 are the
// reference's own, rounded once to double (relative u each).
//
// Presence. r = √d² (d² an exact integer below 2^53 in both) rounds once on each side: |r_d − r_x| ≤
// (u + e)·r. ρ = r − F: F_d is off by u·F, and each side rounds the difference once, so
//     |ρ_d − ρ_x| ≤ (u + e)·r·(1 + u) + u·F + u·|ρ_d| + e·|ρ_x| ≤ 3u·(r_d + F_d + |ρ_d|) < m,
// where the pass takes m = 4u·(r_d + F_d + |ρ_d|), whose three roundings the spare u covers. With
// |W_d − W_x| ≤ u·W: ρ_d > m means ρ_x > 0 and ρ_d ≤ −m means ρ_x ≤ 0; ρ_d > −W_d + m + 8u·W_d (left to
// right, two roundings below u·W each) means ρ_x > −W_x and ρ_d ≤ −W_d − m − 8u·W_d means ρ_x ≤ −W_x. The
// drop is decided present or absent accordingly, and otherwise left to the reference.
// Where it is decided present, r_d < F_d and |ρ_d| < W_d + m, so |ρ_d − ρ_x| ≤ Δρ = 4u·(2F + 2W).
//
// The envelope. 2ρ + W: 2Δρ, W's u·W and a rounding on each side of a value below W·(1 + 2^-40); the
// division by W (u·W again in the divisor) and its roundings (u + e for |q| ≤ 1 + 2^-40):
//     |q_d − q_x| ≤ Δq = 2Δρ/W + 6u.
// 1 − q² (|q| ≤ 1 + Δq): the square moves by 2Δq + Δq², the two roundings on each side add 4(u + e):
//     Δu ≤ 2Δq + Δq² + 5u,  and w_s = u² (|u| ≤ 1 + Δu):  Δw_s ≤ 2Δu + Δu² + 3u.
// The rings. θ = k·ρ with |k_d − k_x| ≤ u·k and |ρ| ≤ W (1 + 2^-40), one rounding each side of a value at
// most θmax = k·W·(1 + 2^-40) (k·W = 2π·rings ≤ 2π·1000):
//     |θ_d − θ_x| ≤ Δθ = k·Δρ + 3u·θmax,  and the library cos:  δ = |c_d − cos θ_x| ≤ Δθ + kCosineError.
// The pass evaluates P(c) = Σ C_n·T_n(c) from its coefficients in c^4 .. c^0, as the wave kernel does
// (scene.cpp): at c_d for cos θ_x P moves by δ·Σ n²·|C_n| plus δ²·Σ|C_n|·n²(n² − 1)/6 ≤ 40δ²·ΣC (T_n''),
// Horner's rule and the rounded coefficients add 9u·S_p, S_p = |C_1| + 3|C_2| + 7|C_3| + 17|C_4|. The
// reference takes cosl(n·θ_x) with n·θ_x rounded (n·θmax·e) and cosl within 2^-60, and rounds its four
// products and three sums (8e·ΣC):
//     |P_d − P_x| ≤ Σ|C_n|·(n²·δ + n·θmax·e + 2^-60) + 40δ²·ΣC + 9u·S_p + 8e·ΣC.
// The height h = (P·w_s)·w_t: |P| ≤ ΣC (1 + 2^-40), w_s ≤ 1 + Δw_s, w_t ≤ 1 and w_t's rounding to double
// u; the two products round on each side (2u + 2e):
//     |h_d − h_x| ≤ E = (1 + Δw_s)·|P_d − P_x| + ΣC·(Δw_s + 3u + 2e),
// and the factor 1 + 2^-10 covers the products of small terms dropped here and the rounding of E itself.
// ΣC bounds |h| on both sides.
//
// The pixel. With s_w the four waves' sum (|s_w| ≤ H on both sides), n present drops and
// M = H + Σ ΣC_j: the reference adds the n heights to s_w (n roundings, each below e·M), divides by the
// peak and multiplies by the gain (2e·|v|/|scale'| each, against the exact scale' = gain·128/peak, and as
// much again for the waves' v_x alone). The pass takes the waves' v_d (within scene.bound of their v_x),
// sums the heights (n roundings below u·M), multiplies by scale_d (scale' rounded with 2e + u, the
// product u·M·|scale'|) and adds (u·|v| ≤ u·M·|scale'|·(1 + 2^-40)):
//     |v_d − v_x| ≤ scene.bound + |scale'|·(Σ E_j + (n + 8)·(u + e)·M),
// taken with |scale'| ≤ |scale_d|·(1 + 2^-40), times 1 + 2^-10 for its own roundings, plus
// 2^-1000·(|scale| + 1) for results in the subnormal range.
std::shared_ptr<const RainScene> PrepareRainScene(const rain::RainFrame& frame, Extended wavesHeight) {
  auto scene = std::make_shared<RainScene>();
  scene->frame = &frame;
  const Extended W = frame.packetWidth();
  const Extended k = frame.waveNumber();
  scene->packetWidth = static_cast<double>(W);
  scene->waveNumber = static_cast<double>(k);
  scene->wavesHeight = static_cast<double>(wavesHeight * (1 + 0x1p-40L));
  const Extended thetaMax = k * W * (1 + 0x1p-40L);
  scene->drops.reserve(frame.drops().size());
  for (const rain::PresentDrop& present : frame.drops()) {
    RainDrop drop;
    drop.x = present.x;
    drop.y = present.y;
    drop.reach = static_cast<std::int64_t>(std::floor(present.front)) + 1;
    drop.front = static_cast<double>(present.front);
    drop.fade = static_cast<double>(present.fade);
    // The coefficients exactly as the reference forms them.
    const Extended A = present.amplitude / 2;
    const Extended A2 = A * A;
    const Extended A3 = A * A2;
    const Extended A4 = A2 * A2;
    const Extended C[4] = {A, A2 / 2 + reference::k17_24 * A4, reference::k3_8 * A3, reference::k1_3 * A4};
    const Extended power[5] = {C[3] - C[1], C[0] - 3 * C[2], 2 * C[1] - 8 * C[3], 4 * C[2], 8 * C[3]};
    for (std::size_t n = 0; n < 5; ++n) drop.power[n] = static_cast<double>(power[n]);

    const Extended dRho = 4 * u * (2 * present.front + 2 * W);
    const Extended dQ = 2 * dRho / W + 6 * u;
    const Extended dU = 2 * dQ + dQ * dQ + 5 * u;
    const Extended dWs = 2 * dU + dU * dU + 3 * u;
    const Extended delta = k * dRho + 3 * u * thetaMax + kCosineError;
    Extended coefficientSum = 0;
    Extended polynomialError = 0;
    for (std::size_t n = 0; n < 4; ++n) {
      const auto multiple = static_cast<Extended>(n + 1);
      coefficientSum += std::fabs(C[n]);
      polynomialError += std::fabs(C[n]) * (multiple * multiple * delta + multiple * thetaMax * e + 0x1p-60L);
    }
    const Extended powerSum = std::fabs(C[0]) + 3 * std::fabs(C[1]) + 7 * std::fabs(C[2]) + 17 * std::fabs(C[3]);
    polynomialError += 40 * delta * delta * coefficientSum + 9 * u * powerSum + 8 * e * coefficientSum;
    const Extended error =
        (1 + dWs) * polynomialError + coefficientSum * (dWs + 3 * u + 2 * e);
    drop.error = static_cast<double>(error * (1 + 0x1p-10L));
    drop.magnitude = static_cast<double>(coefficientSum * (1 + 0x1p-40L));
    scene->drops.push_back(drop);
  }
  return scene;
}

bool DropHeight(const RainScene& rain, const RainDrop& drop, std::int64_t d2, bool& present, double& height) {
  const double W = rain.packetWidth;
  const double r = std::sqrt(static_cast<double>(d2));
  const double rho = r - drop.front;
  const double m = 4 * kU * (r + drop.front + std::fabs(rho));
  const double edgeMargin = 8 * kU * W;
  if (rho > m || rho <= -W - m - edgeMargin) {
    present = false;
    return true;
  }
  if (!(rho <= -m && rho > -W + m + edgeMargin)) return false;
  present = true;
  const double q = (2 * rho + W) / W;
  const double v = 1 - q * q;
  const double ws = v * v;
  const double c = std::cos(rain.waveNumber * rho);
  const auto& p = drop.power;
  const double polynomial = (((p[4] * c + p[3]) * c + p[2]) * c + p[1]) * c + p[0];
  height = polynomial * ws * drop.fade;
  return true;
}

namespace {

// The offsets from the pixels of rows or columns [first, first + count) to a drop's centre c that lie
// within its reach, with their pixels: on a tile to the nearest image, each pixel once.
template <class Visit>
void OffsetsWithin(std::int64_t c, std::int64_t reach, int first, int count, bool tile, int side, Visit visit) {
  if (tile && 2 * reach + 1 < side && 2 * reach + 1 < count) {
    // The images c − reach .. c + reach, each pixel of them once (fewer than the pixels to look at).
    for (std::int64_t t = -reach; t <= reach; ++t) {
      std::int64_t p = (c - t) % side;
      if (p < 0) p += side;
      if (p < first || p >= first + count) continue;
      visit(static_cast<int>(p), reference::TileOffset(c, static_cast<int>(p), side));
    }
    return;
  }
  int low = first;
  int high = first + count - 1;
  if (!tile) {
    low = static_cast<int>(std::max<std::int64_t>(low, c - reach));
    high = static_cast<int>(std::min<std::int64_t>(high, c + reach));
  }
  for (int p = low; p <= high; ++p) {
    const std::int64_t offset = tile ? reference::TileOffset(c, p, side) : c - p;
    if (offset <= reach && offset >= -reach) visit(p, offset);
  }
}

// The same for grid positions [first, first + count) holding the texture pixels at[first ..]: each
// position whose pixel lies within reach, with its offset.
template <class Visit>
void SampledOffsetsWithin(std::int64_t c, std::int64_t reach, int first, int count, const std::int32_t* at,
                          bool tile, int side, Visit visit) {
  for (int p = first; p < first + count; ++p) {
    const int pixel = at[p];
    const std::int64_t offset = tile ? reference::TileOffset(c, pixel, side) : c - pixel;
    if (offset <= reach && offset >= -reach) visit(p, offset);
  }
}

// DecideSample (middle_tier.h) for a double v and bound, without its extended steps: one step outward
// in double covers the rounding of each end, and every v between the ends gives their sample when they
// agree, each conversion being monotonic (with the sign rule of float heights).
template <class Sample>
bool DecideInDouble(double v, double bound, Sample& sample) {
  if (!std::isfinite(v) || !std::isfinite(bound)) return false;
  const double low = std::nextafter(v - bound, -HUGE_VAL);
  const double high = std::nextafter(v + bound, HUGE_VAL);
  if constexpr (std::is_floating_point_v<Sample>) {
    if (!(low > 0 || high < 0)) return false;
  }
  Sample atLow{};
  Sample atHigh{};
  reference::ToSample(static_cast<Extended>(low), atLow);
  reference::ToSample(static_cast<Extended>(high), atHigh);
  if (std::memcmp(&atLow, &atHigh, sizeof(Sample)) != 0) return false;
  sample = atLow;
  return true;
}

}  // namespace

template <class Sample>
void AddRain(const Scene& scene, int x0, int columns, int height, Sample* samples, std::size_t stride,
             std::uint64_t* undecided, std::uint64_t* rainy, RainWorkspace& workspace, const SampledPixels& sampled) {
  const RainScene& rain = *scene.rain;
  const std::size_t cells = static_cast<std::size_t>(height) * 64;
  std::fill(rainy, rainy + height, std::uint64_t{0});
  // The state is all 0 between blocks: each block clears the rows it touched.
  if (workspace.state.size() != cells) workspace.state.assign(cells, 0);
  workspace.sum.resize(cells);
  workspace.error.resize(cells);
  workspace.magnitude.resize(cells);
  workspace.count.resize(cells);
  std::vector<std::uint8_t>& state = workspace.state;

  // Each drop over its reach within the block; the order of the drops matters to no bound here.
  bool any = false;
  int firstRow = height;
  int lastRow = -1;
  const std::int64_t side = scene.side;
  const bool wrapped = scene.tile && side > 0;
  // Whether the drop's columns c − reach .. c + reach (modulo the side on a tile) meet the block's.
  const auto meetsBlock = [&](const RainDrop& drop) {
    if (sampled.columns != nullptr) return true;
    const std::int64_t low = std::int64_t{drop.x} - drop.reach;
    if (!wrapped) return low < x0 + columns && std::int64_t{drop.x} + drop.reach >= x0;
    if (2 * drop.reach + 1 >= side) return true;
    const auto modulo = [&](std::int64_t v) { return ((v % side) + side) % side; };
    return modulo(x0 - low) <= 2 * drop.reach || modulo(low - x0) < columns;
  };
  for (const RainDrop& drop : rain.drops) {
    if (!meetsBlock(drop)) continue;
    const std::int64_t reach2 = drop.reach * drop.reach;
    // Pixels with d² > reach² lie beyond the leading ring (r ≥ ⌊F⌋ + 1 > F in both precisions, √ being
    // monotonic and ⌊F⌋ + 1 exact), and those with d² below `inner` more than two pixels inside the
    // packet's back (r < F − W − 2 within roundings far below a pixel): the drop is absent from both, as
    // DropHeight would decide.
    const double back = drop.front - rain.packetWidth - 2;
    const std::int64_t inner = back > 0 ? static_cast<std::int64_t>(back * back) : 0;
    const auto overRows = [&](auto visit) {
      if (sampled.rows == nullptr) {
        OffsetsWithin(drop.y, drop.reach, 0, height, scene.tile, scene.side, visit);
      } else {
        SampledOffsetsWithin(drop.y, drop.reach, 0, height, sampled.rows, scene.tile, scene.side, visit);
      }
    };
    overRows([&](int y, std::int64_t dy) {
      const std::int64_t dy2 = dy * dy;
      // The columns of this row within d² ≤ reach²: |dx| ≤ ⌊√(reach² − dy²)⌋, taken exactly.
      const std::int64_t room = reach2 - dy2;
      auto rowReach = static_cast<std::int64_t>(std::sqrt(static_cast<double>(room)));
      while (rowReach * rowReach > room) --rowReach;
      while ((rowReach + 1) * (rowReach + 1) <= room) ++rowReach;
      const auto visit = [&](int x, std::int64_t dx) {
        const std::int64_t d2 = dx * dx + dy2;
        if (d2 < inner) return;
        const std::size_t at = static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x - x0);
        bool present = false;
        double h = 0;
        if (!DropHeight(rain, drop, d2, present, h)) {
          state[at] |= kOpen;
        } else if (!present) {
          return;
        } else {
          if ((state[at] & kPresent) == 0) {
            state[at] |= kPresent;
            workspace.sum[at] = 0;
            workspace.error[at] = 0;
            workspace.magnitude[at] = 0;
            workspace.count[at] = 0;
          }
          workspace.sum[at] += h;
          workspace.error[at] += drop.error;
          workspace.magnitude[at] += drop.magnitude;
          ++workspace.count[at];
        }
        any = true;
        firstRow = std::min(firstRow, y);
        lastRow = std::max(lastRow, y);
      };
      if (sampled.columns == nullptr) {
        OffsetsWithin(drop.x, rowReach, x0, columns, scene.tile, scene.side, visit);
      } else {
        SampledOffsetsWithin(drop.x, rowReach, x0, columns, sampled.columns, scene.tile, scene.side, visit);
      }
    });
  }
  if (!any) return;

  // The waves' v in double on the rows some drop reaches.
  std::vector<std::int32_t>& rows = workspace.rows;
  rows.clear();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = state.data() + static_cast<std::size_t>(y) * 64;
    if (std::any_of(row, row + columns, [](std::uint8_t s) { return (s & kPresent) != 0; })) rows.push_back(y);
  }
  // The kernel stores row y's column x0 + c at y·64 + x0 + c.
  workspace.waves.resize(rows.size() * 64 + static_cast<std::size_t>(x0));
  workspace.wavesOpen.resize(rows.size());
  if (!rows.empty()) {
    BlockCoordinates at{nullptr, rows.data()};
    if (sampled.columns != nullptr) {
      workspace.columnCoordinates.resize(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) workspace.columnCoordinates[static_cast<std::size_t>(c)] = sampled.columns[x0 + c];
      workspace.textureRows.resize(rows.size());
      for (std::size_t i = 0; i < rows.size(); ++i) workspace.textureRows[i] = sampled.rows[rows[i]];
      at = BlockCoordinates{workspace.columnCoordinates.data(), workspace.textureRows.data()};
    }
    EvaluateBlock(scene, x0, columns, static_cast<int>(rows.size()), workspace.waves.data(), 64,
                  workspace.wavesOpen.data(), at);
  }

  const double scale = scene.scale;
  const double absoluteScale = std::fabs(scale) * (1 + 0x1p-40);
  const double tiny = 0x1p-1000 * (std::fabs(scale) + 1);
  std::size_t rowIndex = 0;
  for (int y = 0; y < height; ++y) {
    const bool evaluated = rowIndex < rows.size() && rows[rowIndex] == y;
    for (int c = 0; c < columns; ++c) {
      const std::size_t at = static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(c);
      const std::uint8_t s = state[at];
      if (s == 0) continue;
      const std::uint64_t bit = std::uint64_t{1} << c;
      const auto toReference = [&] {
        undecided[y] |= bit;
        rainy[y] |= bit;
      };
      if ((s & kOpen) != 0 || ((workspace.wavesOpen[rowIndex] >> c) & 1) != 0) {
        toReference();
        continue;
      }
      const double waves = 128 * workspace.waves[rowIndex * 64 + static_cast<std::size_t>(x0 + c)];
      const double v = waves + scale * workspace.sum[at];
      Sample& sample = samples[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(c)];
      if constexpr (std::is_same_v<Sample, double>) {
        // Double heights need only be within the bound, as the wave kernel's (sample_lanes-inl.h).
        sample = v * 0x1p-7;
        undecided[y] &= ~bit;
      } else {
        const double M = rain.wavesHeight + workspace.magnitude[at];
        const double bound = scene.bound +
                             absoluteScale * (workspace.error[at] + (workspace.count[at] + 8) * (kU + kE) * M) *
                                 (1 + 0x1p-10) +
                             tiny;
        if (DecideInDouble(v, bound, sample)) {
          undecided[y] &= ~bit;
        } else {
          toReference();
        }
      }
    }
    if (evaluated) ++rowIndex;
  }
  std::fill(state.begin() + static_cast<std::ptrdiff_t>(firstRow) * 64,
            state.begin() + static_cast<std::ptrdiff_t>(lastRow + 1) * 64, std::uint8_t{0});
}

template void AddRain(const Scene&, int, int, int, std::uint8_t*, std::size_t, std::uint64_t*, std::uint64_t*,
                      RainWorkspace&, const SampledPixels&);
template void AddRain(const Scene&, int, int, int, std::uint16_t*, std::size_t, std::uint64_t*, std::uint64_t*,
                      RainWorkspace&, const SampledPixels&);
template void AddRain(const Scene&, int, int, int, float*, std::size_t, std::uint64_t*, std::uint64_t*,
                      RainWorkspace&, const SampledPixels&);
template void AddRain(const Scene&, int, int, int, double*, std::size_t, std::uint64_t*, std::uint64_t*,
                      RainWorkspace&, const SampledPixels&);

}  // namespace heightfield::fast
