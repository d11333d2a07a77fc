#include "heightfield/fast/rain_pass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "heightfield/fast/kernel.h"
#include "heightfield/rain.h"
#include "heightfield/reference_pixel.h"

namespace heightfield::fast {
namespace {

// Units in the last place as in scene.cpp: u for double, e for Extended.
constexpr Extended u = 0x1p-53L;
constexpr Extended e = 0x1p-64L;
constexpr double kU = 0x1p-53;
constexpr double kE = 0x1p-64;
// The cosine: the library's double cos for drops evaluated pixel by pixel (DropHeight), taken to be
// within 4u of the cosine (glibc's is within one ulp, 2u at most for results up to 1), and the kernel's in
// a drop's table (EvaluateDropTable), within 73u (rain_lanes-inl.h); the bound takes 80u for both, and the
// test suite checks both on the arguments a drop gives.
constexpr Extended kCosineError = 80 * u;

// A drop whose d² range in a block holds more values than this is evaluated pixel by pixel: its table
// would cost more than it saves.
constexpr std::int64_t kLargestTable = std::int64_t{1} << 16;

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
// The height h = (P·w_s)·w_t: |P| ≤ ΣC (1 + 2^-40), w_s ≤ 1 + Δw_s, and w_t's rounding to double is
// relative u; the two products round on each side (2u + 2e). Every term carries the factor w_t (0 < w_t ≤ 1,
// the reference's), which a drop near the end of its life makes small:
//     |h_d − h_x| ≤ E = w_t·((1 + Δw_s)·|P_d − P_x| + ΣC·(Δw_s + 3u + 2e)),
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
// 2^-1000·(|scale| + 1) for results in the subnormal range. A pixel sums the E_j of its drops; for the
// roundings it takes each drop at the frame's largest ΣC_j (RainScene), M ≤ H + n·C, and for n, which
// that term grows with, the drops that reach its row of the band: no fewer.
// The pass forms v_d = waves + scale·sum with one rounding or two (a fused multiply-add or not), both
// counted above.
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
        present.fade * ((1 + dWs) * polynomialError + coefficientSum * (dWs + 3 * u + 2 * e));
    drop.error = static_cast<double>(error * (1 + 0x1p-10L));
    drop.magnitude = static_cast<double>(coefficientSum * (1 + 0x1p-40L));
    scene->largestMagnitude = std::max(scene->largestMagnitude, drop.magnitude);
    scene->drops.push_back(drop);
  }
  scene->byRow.resize(scene->drops.size());
  for (std::size_t j = 0; j < scene->byRow.size(); ++j) scene->byRow[j] = static_cast<std::uint32_t>(j);
  std::stable_sort(scene->byRow.begin(), scene->byRow.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return scene->drops[a].y < scene->drops[b].y; });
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

// The positions p of [first, first + count) whose offset to a centre c, c − p (to c's nearest image on a
// tile of side `side`), has low ≤ |offset| ≤ high, as runs of consecutive positions: visit(a, b, offset at
// a), the offset falling by one from each position to the next.
template <class Visit>
void RunsWithin(std::int64_t c, std::int64_t high, std::int64_t low, int first, int count, bool tile, int side,
                Visit visit) {
  if (high < low) return;
  const std::int64_t last = std::int64_t{first} + count - 1;
  const auto image = [&](std::int64_t centre) {
    const auto run = [&](std::int64_t a, std::int64_t b) {
      a = std::max<std::int64_t>(a, first);
      b = std::min(b, last);
      if (a <= b) visit(static_cast<int>(a), static_cast<int>(b), centre - a);
    };
    if (low == 0) {
      run(centre - high, centre + high);
    } else {
      run(centre - high, centre - low);
      run(centre + low, centre + high);
    }
  };
  if (!tile) {
    image(c);
  } else if (2 * high + 1 < side) {
    // Within reach of an image a position is less than half the side from it: that image is its nearest,
    // and no other reaches it. The images that can reach [0, side) are c − side, c and c + side.
    image(c - side);
    image(c);
    image(c + side);
  } else {
    for (int p = first; p <= last; ++p) {
      const std::int64_t offset = reference::TileOffset(c, p, side);
      const std::int64_t magnitude = offset < 0 ? -offset : offset;
      if (magnitude >= low && magnitude <= high) visit(p, p, offset);
    }
  }
}

// The same for grid positions [first, first + count) holding the texture pixels at[first ..], each a run
// of its own.
template <class Visit>
void SampledRunsWithin(std::int64_t c, std::int64_t high, std::int64_t low, int first, int count,
                       const std::int32_t* at, bool tile, int side, Visit visit) {
  for (int p = first; p < first + count; ++p) {
    const std::int64_t offset = tile ? reference::TileOffset(c, at[p], side) : c - at[p];
    const std::int64_t magnitude = offset < 0 ? -offset : offset;
    if (magnitude >= low && magnitude <= high) visit(p, p, offset);
  }
}

// ⌊√n⌋ and ⌈√n⌉ exactly, for 0 ≤ n < 2^62.
std::int64_t FloorSqrt(std::int64_t n) {
  auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
  while (root * root > n) --root;
  while ((root + 1) * (root + 1) <= n) ++root;
  return root;
}
std::int64_t CeilSqrt(std::int64_t n) {
  const std::int64_t root = FloorSqrt(n);
  return root * root == n ? root : root + 1;
}

// What the drop adds along one run of a row's pixels: columns a .. b of the block from x0, the first at
// column offset dx (falling by one a column) and all at row offset² dy2. Each pixel's d² is looked up in
// the drop's table of [first, …) or, with no table, evaluated. Adds the heights of present drops to the
// row's cells, and their error bounds (drop.error) to its error cells; returns the pixels touched (present
// or undecided) and adds those undecided to `open`.
struct DropTable {
  const std::uint8_t* state = nullptr;  // null: no table
  const double* height = nullptr;
  std::int64_t first = 0;
};
std::uint64_t AddDropToRun(const RainScene& rain, const RainDrop& drop, const DropTable& table, int a, int b,
                           std::int64_t dx, std::int64_t dy2, int x0, double* __restrict sum,
                           double* __restrict errors, std::uint64_t& open) {
  const std::uint8_t* __restrict const state = table.state;
  const double* __restrict const height = table.height;
  const std::int64_t first = table.first;
  std::uint64_t touched = 0;
  std::uint64_t undecided = 0;
  if (state != nullptr) {
    // Without a branch a pixel: the codes 1, 2, 3 give touched (2, 3), undecided (3) and present (2), and
    // the table's height is +0 where the drop is not present. Adding that +0 can turn a −0 sum into +0,
    // which decides nothing: a zero v is never decided by its sign (FinishLanes).
    for (int x = a; x <= b; ++x, --dx) {
      const auto entry = static_cast<std::size_t>(dx * dx + dy2 - first);
      const unsigned code = state[entry];
      const unsigned reached = (code >> 1) & 1;
      const int c = x - x0;
      touched |= std::uint64_t{reached} << c;
      undecided |= std::uint64_t{code & reached} << c;
      sum[c] += height[entry];
      errors[c] += static_cast<double>(reached & ~code) * drop.error;
    }
    open |= undecided;
    return touched;
  }
  for (int x = a; x <= b; ++x, --dx) {
    const std::int64_t d2 = dx * dx + dy2;
    bool present = false;
    double h = 0;
    const bool decided = DropHeight(rain, drop, d2, present, h);
    if (decided && !present) continue;
    const std::uint64_t bit = std::uint64_t{1} << (x - x0);
    touched |= bit;
    if (!decided) {
      undecided |= bit;
      continue;
    }
    sum[x - x0] += h;
    errors[x - x0] += drop.error;
  }
  open |= undecided;
  return touched;
}

// The least |offset| of the runs RunsWithin or SampledRunsWithin gives, or −1 when there are none.
template <class Runs>
std::int64_t NearestOffset(Runs runs) {
  std::int64_t nearest = -1;
  runs([&](int a, int b, std::int64_t offset) {
    const std::int64_t last = offset - (b - a);
    const std::int64_t here = offset >= 0 && last <= 0 ? 0 : std::min(std::abs(offset), std::abs(last));
    nearest = nearest < 0 ? here : std::min(nearest, here);
  });
  return nearest;
}

// The integers below kSquaresLimit that are sums of two squares, a bit each: the only d² a pixel can have
// (about one integer in four near 10^5), and so the only ones a drop's table needs.
constexpr std::int64_t kSquaresLimit = std::int64_t{1} << 20;
const std::vector<std::uint64_t>& SumsOfTwoSquares() {
  static const std::vector<std::uint64_t> bits = [] {
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(kSquaresLimit / 64));
    for (std::int64_t a = 0; 2 * a * a < kSquaresLimit; ++a) {
      for (std::int64_t b = a; a * a + b * b < kSquaresLimit; ++b) {
        const std::int64_t n = a * a + b * b;
        sums[static_cast<std::size_t>(n >> 6)] |= std::uint64_t{1} << (n & 63);
      }
    }
    return sums;
  }();
  return bits;
}

// The sums of two squares of [first, last] (last < kSquaresLimit), in increasing order.
void SumsOfTwoSquaresWithin(std::int64_t first, std::int64_t last, std::vector<double>& out) {
  const std::vector<std::uint64_t>& sums = SumsOfTwoSquares();
  out.clear();
  for (std::int64_t word = first >> 6; word <= last >> 6; ++word) {
    std::uint64_t bits = sums[static_cast<std::size_t>(word)];
    if (word == first >> 6) bits &= ~std::uint64_t{0} << (first & 63);
    if (word == last >> 6 && (last & 63) != 63) bits &= (std::uint64_t{1} << ((last & 63) + 1)) - 1;
    for (; bits != 0; bits &= bits - 1) out.push_back(static_cast<double>(word * 64 + std::countr_zero(bits)));
  }
}

}  // namespace

namespace {

// The rows of a block the rain pass takes at once: their cells (16 bytes a pixel) stay in the core's own
// cache while the drops are added and the samples decided. A drop that reaches two bands is evaluated in
// each.
constexpr int kBandRows = 256;

// AddRain over rows band .. band + rows − 1 of the block.
template <class Sample>
void AddRainToBand(const Scene& scene, int x0, int columns, int band, int rows, Sample* samples,
                   std::size_t stride, std::uint64_t* undecided, std::uint64_t* rainy, RainWorkspace& workspace,
                   const SampledPixels& sampled) {
  const RainScene& rain = *scene.rain;
  // Row y's cells are (y − band)·64 + c, all 0 between bands: each band clears those it touched.
  const std::size_t cellCount = static_cast<std::size_t>(kBandRows) * 64;
  if (workspace.sum.size() != cellCount) {
    workspace.sum.assign(cellCount, 0.0);
    workspace.errors.assign(cellCount, 0.0);
    workspace.drops.assign(kBandRows, 0.0);
    workspace.touched.assign(kBandRows, 0);
    workspace.open.assign(kBandRows, 0);
  }
  double* const sum = workspace.sum.data();
  double* const drops = workspace.drops.data();
  double* const errors = workspace.errors.data();
  std::uint64_t* const touched = workspace.touched.data();
  std::uint64_t* const open = workspace.open.data();

  int firstRow = rows;
  int lastRow = -1;
  // Each drop over its reach within the band; the order of the drops matters to no bound here.
  for (const std::uint32_t index : rain.byRow) {
    const RainDrop& drop = rain.drops[index];
    const auto overColumns = [&](std::int64_t high, std::int64_t low, auto visit) {
      if (sampled.columns == nullptr) {
        RunsWithin(drop.x, high, low, x0, columns, scene.tile, scene.side, visit);
      } else {
        SampledRunsWithin(drop.x, high, low, x0, columns, sampled.columns, scene.tile, scene.side, visit);
      }
    };
    const auto overRows = [&](auto visit) {
      if (sampled.rows == nullptr) {
        RunsWithin(drop.y, drop.reach, 0, band, rows, scene.tile, scene.side, visit);
      } else {
        SampledRunsWithin(drop.y, drop.reach, 0, band, rows, sampled.rows, scene.tile, scene.side, visit);
      }
    };
    // The nearest the drop comes to the block's columns and the band's rows; none: it reaches neither.
    const std::int64_t nearestColumn = NearestOffset([&](auto visit) { overColumns(drop.reach, 0, visit); });
    if (nearestColumn < 0) continue;
    const std::int64_t nearestRow = NearestOffset(overRows);
    if (nearestRow < 0) continue;
    const std::int64_t reach2 = drop.reach * drop.reach;
    // Pixels with d² > reach² lie beyond the leading ring (r ≥ ⌊F⌋ + 1 > F in both precisions, √ being
    // monotonic and ⌊F⌋ + 1 exact), and those with d² below `inner` more than two pixels inside the
    // packet's back (r < F − W − 2 within roundings far below a pixel): the drop is absent from both, as
    // DropHeight would decide.
    const double back = drop.front - rain.packetWidth - 2;
    const std::int64_t inner = back > 0 ? static_cast<std::int64_t>(back * back) : 0;
    // The drop at each d² the band's pixels can have, evaluated once however many pixels share it; a drop
    // too large for a table is evaluated at every pixel.
    const std::int64_t first = std::max(inner, nearestColumn * nearestColumn + nearestRow * nearestRow);
    if (first > reach2) continue;
    const bool tabled = reach2 - first < kLargestTable;
    if (tabled) {
      const auto entries = static_cast<std::size_t>(reach2 - first + 1);
      if (workspace.tableState.size() < entries) {
        workspace.tableState.resize(entries);
        workspace.tableHeight.resize(entries);
      }
      if (reach2 < kSquaresLimit) {
        SumsOfTwoSquaresWithin(first, reach2, workspace.squares);
        EvaluateDropTableAt(rain, drop, first, workspace.squares.data(), workspace.squares.size(),
                            workspace.tableState.data(), workspace.tableHeight.data());
      } else {
        EvaluateDropTable(rain, drop, first, entries, workspace.tableState.data(), workspace.tableHeight.data());
      }
    }
    const DropTable table{tabled ? workspace.tableState.data() : nullptr, workspace.tableHeight.data(), first};

    const auto row = [&](int y, std::int64_t dy) {
      const std::int64_t dy2 = dy * dy;
      // The columns of this row with inner ≤ d² ≤ reach², taken exactly.
      const std::int64_t high = FloorSqrt(reach2 - dy2);
      const std::int64_t low = first > dy2 ? CeilSqrt(first - dy2) : 0;
      const int r = y - band;
      const std::size_t cells = static_cast<std::size_t>(r) * 64;
      std::uint64_t rowTouched = 0;
      std::uint64_t rowOpen = 0;
      const auto columnRun = [&](int a, int b, std::int64_t dx) {
        rowTouched |= AddDropToRun(rain, drop, table, a, b, dx, dy2, x0, sum + cells, errors + cells, rowOpen);
      };
      overColumns(high, low, columnRun);
      if (rowTouched == 0) return;
      touched[r] |= rowTouched;
      open[r] |= rowOpen;
      drops[r] += 1;
      firstRow = std::min(firstRow, r);
      lastRow = std::max(lastRow, r);
    };
    overRows([&](int a, int b, std::int64_t dy) {
      for (int y = a; y <= b; ++y, --dy) row(y, dy);
    });
  }
  if (lastRow < 0) return;

  // The waves' v in double on the rows some drop touches. Where no wave is audible it is +0 wherever the
  // kernel decided the pixel (within every wave's limit), and the kernel's open pixels are those beyond
  // a limit.
  std::vector<std::int32_t>& waveRows = workspace.rows;
  waveRows.clear();
  for (int r = firstRow; r <= lastRow; ++r) {
    if (touched[r] != 0) waveRows.push_back(band + r);
  }
  const bool wavesPass = AnyAudibleWave(scene);
  workspace.wavesOpen.resize(waveRows.size());
  if (wavesPass) {
    // The kernel stores row i's column x0 + c at i·64 + x0 + c.
    workspace.waves.resize(waveRows.size() * 64 + static_cast<std::size_t>(x0));
    BlockCoordinates at{nullptr, waveRows.data()};
    if (sampled.columns != nullptr) {
      workspace.columnCoordinates.resize(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        workspace.columnCoordinates[static_cast<std::size_t>(c)] = sampled.columns[x0 + c];
      }
      workspace.textureRows.resize(waveRows.size());
      for (std::size_t i = 0; i < waveRows.size(); ++i) workspace.textureRows[i] = sampled.rows[waveRows[i]];
      at = BlockCoordinates{workspace.columnCoordinates.data(), workspace.textureRows.data()};
    }
    EvaluateBlock(scene, x0, columns, static_cast<int>(waveRows.size()), workspace.waves.data(), 64,
                  workspace.wavesOpen.data(), at);
    // The kernel's double v is scaled by 2^-7 (an exact change of exponent).
    for (std::size_t i = 0; i < waveRows.size(); ++i) {
      double* const waves = workspace.waves.data() + i * 64 + static_cast<std::size_t>(x0);
      for (int c = 0; c < columns; ++c) waves[c] *= 128;
    }
  } else {
    for (std::size_t i = 0; i < waveRows.size(); ++i) workspace.wavesOpen[i] = undecided[waveRows[i]];
  }

  RainBound bound;
  bound.scale = scene.scale;
  bound.base = scene.bound + 0x1p-1000 * (std::fabs(scene.scale) + 1);
  bound.absoluteScale = std::fabs(scene.scale) * (1 + 0x1p-40) * (1 + 0x1p-10);
  bound.dropMagnitude = rain.largestMagnitude;
  bound.wavesHeight = rain.wavesHeight;
  bound.unit = kU + kE;
  std::vector<RainRow>& decide = workspace.decide;
  decide.resize(waveRows.size());
  for (std::size_t i = 0; i < waveRows.size(); ++i) {
    const int r = waveRows[i] - band;
    const std::size_t cells = static_cast<std::size_t>(r) * 64;
    RainRow& row = decide[i];
    row.waves = wavesPass ? workspace.waves.data() + i * 64 + static_cast<std::size_t>(x0) : nullptr;
    row.sums = sum + cells;
    row.errors = errors + cells;
    row.drops = drops[r];
    row.touched = touched[r];
    row.open = open[r] | workspace.wavesOpen[i];
    row.y = waveRows[i];
    touched[r] = 0;
    open[r] = 0;
    drops[r] = 0;
  }
  DecideRainRows(bound, decide.data(), decide.size(), columns, samples, stride);
  for (const RainRow& row : decide) {
    undecided[row.y] = (undecided[row.y] & ~row.touched) | row.left;
    rainy[row.y] = row.left;
  }
}

}  // namespace

template <class Sample>
void AddRain(const Scene& scene, int x0, int columns, int height, Sample* samples, std::size_t stride,
             std::uint64_t* undecided, std::uint64_t* rainy, RainWorkspace& workspace, const SampledPixels& sampled) {
  std::fill(rainy, rainy + height, std::uint64_t{0});
  for (int band = 0; band < height; band += kBandRows) {
    AddRainToBand(scene, x0, columns, band, std::min(kBandRows, height - band), samples, stride, undecided,
                  rainy, workspace, sampled);
  }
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
