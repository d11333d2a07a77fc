/*
 * Renders height fields, normal maps and ripple maps into numpy arrays, and binds these calls to
 * Python beside the shader text, the frame count and the log lines. Each call checks its own
 * arguments and has ReadForRender convert the settings before any picture is made. Frames and
 * normal maps are then made inside RunWatched, which supplies the observer for progress and stops,
 * while Guarded turns failures of the core into the module's exceptions. The finished samples stay
 * in the C++ object that received them, and OwnedArray hands that object to numpy, so the array is
 * built last, after the work has returned.
 */
#include "python/rendering.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <pybind11/stl.h>

#include "files/height_export.h"
#include "files/loop_files.h"
#include "files/step_weights.h"
#include "heightfield/gray_picture.h"
#include "heightfield/height_map.h"
#include "heightfield/normal_map.h"
#include "heightfield/render.h"
#include "heightfield/render_fault.h"
#include "heightfield/ripple_map.h"
#include "heightfield/ripple_shader.h"
#include "python/errors.h"
#include "python/owned_array.h"
#include "python/script_settings.h"
#include "python/watched_work.h"
#include "work/resource_error.h"
#include "work/step_progress.h"
#include "work/thread_count.h"
#include "work/user_message.h"

namespace py = pybind11;

namespace ripplesmith_python {
namespace {

// The conversion and the renderers require a log to write to; this one drops the lines where the
// caller has no place for them.
class DiscardLog : public heightfield::SettingsLog {
 public:
  void AppendLine(std::string_view) override {}
};

// Copies each line into a string of its own, because the view passed in need not outlive the call.
class LinesLog : public heightfield::SettingsLog {
 public:
  void AppendLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Chooses the sample type of the result: Gray8 leads to uint8, Bits16 to uint16 and Float to
// 32-bit float.
enum class Depth { Gray8, Bits16, Float };

// Accepts the int 8 or 16 as well as the texts "8", "16" and "float". Python's bool is a subclass
// of int, so it is excluded by name. Other numbers, such as 12, and other types fall through to
// the ValueError at the end.
Depth DepthOf(const py::handle& depth) {
  if (py::isinstance<py::int_>(depth) && !py::isinstance<py::bool_>(depth)) {
    const auto bits = depth.cast<long long>();
    if (bits == 8) return Depth::Gray8;
    if (bits == 16) return Depth::Bits16;
  } else if (py::isinstance<py::str>(depth)) {
    const auto text = depth.cast<std::string>();
    if (text == "8") return Depth::Gray8;
    if (text == "16") return Depth::Bits16;
    if (text == "float") return Depth::Float;
  }
  throw py::value_error("depth is 8, 16 or \"float\", not " + py::repr(depth).cast<std::string>());
}

// The frame number: -1 for any below 0, INT32_MAX for any beyond every loop.
int FrameNumber(const py::handle& value) {
  // True and False would pass the int test, since bool derives from int, and would then mean
  // frames 1 and 0.
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
    throw py::type_error("a frame is an int, not " + std::string(py::str(py::type::of(value).attr("__name__"))));
  // The comparisons are made between Python ints, which have no upper limit, so the cast to int
  // below is reached only by a number that fits. For example, 2**40 becomes INT32_MAX and -5
  // becomes -1 without an overflow.
  const auto number = py::reinterpret_borrow<py::int_>(value);
  if (number < py::int_(0)) return -1;
  if (number > py::int_(INT32_MAX)) return INT32_MAX;
  return number.cast<int>();
}

// Raises IndexError unless the frame lies from 0 to xFrames - 1: with 64 frames, 63 passes and 64
// does not. A negative number arrives here as -1 and is refused, so there is no counting from the
// end as with Python lists. The message prints the caller's own value, not the clamped one.
void RequireFrameOfLoop(const heightfield::WaveSettings& settings, const py::handle& value) {
  const int frame = FrameNumber(value);
  if (frame < 0 || frame >= settings.xFrames)
    throw py::index_error("frame " + py::str(value).cast<std::string>() + " is not in the loop: its " +
                          (settings.xFrames == 1 ? std::string("one frame is frame 0")
                                                 : std::to_string(settings.xFrames) + " frames are 0 to " +
                                                       std::to_string(settings.xFrames - 1)));
}

// These overloads give the first sample of either kind of picture, which lets OneFrame and
// FrameStack be written once. FrameStack also derives its sample type from the pointer they
// return.
const std::uint8_t* SamplesOf(const heightfield::GrayPicture& picture) { return picture.data(); }
template <class Sample>
const Sample* SamplesOf(const heightfield::HeightMap<Sample>& map) {
  return map.samples.data();
}

// Renders one frame into a Target on the heap and returns it as a [row, column] array. The heap
// object matters: handing over the unique_ptr leaves the object where it is, so the pointer to its
// samples stays valid.
template <class Target>
auto OneFrame(const heightfield::WaveSettings& settings, int frame, const std::string& separator,
              const py::object& progress) {
  auto target = std::make_unique<Target>();
  RunWatched(
      [&](const work::ProgressObserver& observer) {
        DiscardLog log;
        // MakeRoom runs inside Guarded as well, so memory that cannot be had for the picture is
        // reported as a MemoryFault, like a failure during the render itself.
        Guarded(settings, frame, observer, [&] {
          heightfield::MakeRoom(settings, *target, &observer);
          heightfield::RenderFrame(settings, frame, *target, log, separator, &observer);
        });
      },
      progress);
  // Taken before the call below, which moves `target` away and leaves it null.
  const auto* samples = SamplesOf(*target);
  // The size is stored as width, height, but numpy's shape is rows first: a 640 by 480 picture
  // gives (480, 640). A negative side becomes an empty axis instead of an invalid shape.
  const auto height = static_cast<py::ssize_t>(std::max(0, settings.xTextureSize[1]));
  const auto width = static_cast<py::ssize_t>(std::max(0, settings.xTextureSize[0]));
  return OwnedArray(std::move(target), samples, {height, width});
}

// A stack of frames' samples, left uninitialized until they are copied in.
template <class Sample>
struct StackSamples {
  // OwnedArray's capsule frees its owner with a plain delete, which would be wrong for a bare
  // array. Wrapped in a struct, the array is released with delete[] by this member's destructor.
  std::unique_ptr<Sample[]> samples;
};

// Copies `count` samples a piece at a time, asking `observer` between pieces: the first touch of fresh
// memory is slow enough, at gigabytes, to hold up a stop for seconds.
template <class Sample>
void CopyWatched(const Sample* from, std::size_t count, Sample* to, const work::ProgressObserver& observer) {
  // 32 MiB counted in samples: 33,554,432 of uint8, 16,777,216 of uint16 or 8,388,608 of float.
  constexpr std::size_t kPiece = (std::size_t{32} << 20) / sizeof(Sample);
  for (std::size_t done = 0; done < count; done += kPiece) {
    // Asked before each piece, so a stop waits for the copying of one piece at most. Cancelled
    // leaves the rest of the destination uninitialized, and the caller must then discard it.
    if (observer.CancelRequested()) throw work::Cancelled();
    // The last piece may be shorter, hence the minimum; the size is given in bytes while `done`
    // and `count` are in samples.
    std::memcpy(to + done, from + done, std::min(kPiece, count - done) * sizeof(Sample));
  }
}

// Frames rendered together share their distances and attenuations; a batch is held whole beside the
// stack, so it is kept to this many bytes (and never less than one frame).
constexpr std::size_t kBatchBytes = std::size_t{64} << 20;
// Bounds the batches of small pictures, where the byte limit alone would allow far more: a 64 by
// 64 picture of uint8 takes 4096 bytes, so 64 MiB would hold 16,384 frames.
constexpr int kBatchFrames = 32;

// Renders the listed frames into one [frame, row, column] block, in the order given. Consecutive
// numbers are grouped into batches; each batch is rendered into pictures of its own and then
// copied to its place in the block. The list must already be checked against the loop, as
// RenderArray does.
template <class Target>
auto FrameStack(const heightfield::WaveSettings& settings, const std::vector<int>& frames,
                const std::string& separator, const py::object& progress) {
  using Sample = std::remove_const_t<std::remove_pointer_t<decltype(SamplesOf(std::declval<Target>()))>>;
  // The clamp comes before the cast, because a negative int turned into size_t would become an
  // enormous size.
  const auto width = static_cast<std::size_t>(std::max(0, settings.xTextureSize[0]));
  const auto height = static_cast<std::size_t>(std::max(0, settings.xTextureSize[1]));
  const std::size_t pixels = width * height;
  // How many frames fit into kBatchBytes, from 1 to 32. A 1024 by 1024 float frame takes 4 MiB, so
  // 16 go together; a frame above 64 MiB gives 0, which is raised to 1. The inner maximum prevents
  // a division by zero for an empty picture.
  const int batchLimit = static_cast<int>(std::clamp<std::size_t>(
      kBatchBytes / std::max<std::size_t>(1, pixels * sizeof(Sample)), 1, kBatchFrames));

  // Runs of consecutive frames, each one call of RenderFrames.
  struct Batch {
    // The place in the result, which differs from the frame number below: the list 5, 6, 2 gives a
    // batch at index 0 with frames 5 and 6, then one at index 2 with frame 2.
    std::size_t index;  // of its first frame in the stack
    int first;
    int count;
  };
  std::vector<Batch> batches;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!batches.empty()) {
      Batch& last = batches.back();
      // A frame joins the last batch only when it follows directly and there is room. With a limit
      // of 16, range(0, 64) makes four batches; a repeated or descending number starts a new one,
      // so 3, 3 is rendered twice.
      if (frames[i] == last.first + last.count && last.count < batchLimit) {
        ++last.count;
        continue;
      }
    }
    batches.push_back({i, frames[i], 1});
  }
  // Each batch weighs as much as it has frames, so that a batch of 16 counts for more of the
  // progress than a single frame.
  std::vector<work::StepProgress::Step> steps;
  for (const Batch& batch : batches) steps.push_back({"Rendering", static_cast<double>(batch.count)});

  // The stack's memory is not cleared first: every sample is copied in, a piece at a time, so that even
  // gigabytes of frames never keep Ctrl+C waiting.
  auto stack = std::make_unique<StackSamples<Sample>>();
  RunWatched(
      [&](const work::ProgressObserver& observer) {
        // The for_overwrite form leaves the samples unset, so fresh pages are first touched by
        // CopyWatched, where a stop is noticed, and not by one long clearing here.
        stack->samples = std::make_unique_for_overwrite<Sample[]>(frames.size() * pixels);
        work::StepProgress whole(&observer, steps);
        DiscardLog log;
        for (std::size_t b = 0; b < batches.size(); ++b) {
          const Batch& batch = batches[b];
          // Declared inside the loop so that a batch's pictures are freed before the next batch is
          // allocated; the memory in use is the stack plus one batch.
          std::vector<Target> targets(static_cast<std::size_t>(batch.count));
          const work::ProgressObserver& step = whole.Begin(b);
          // batch.first is used only for an arithmetic error that carries no frame number. A
          // FrameFault names its own frame, which may be a later one of the batch.
          Guarded(settings, batch.first, step, [&] {
            // A large frame's memory is made ready watched; small ones are sized on all cores by the render.
            if (pixels * sizeof(Sample) >= kBatchBytes)
              for (Target& target : targets) heightfield::MakeRoom(settings, target, &step);
            heightfield::RenderFrames(settings, batch.first, std::span<Target>(targets), log, separator, &step);
          });
          // batch.index + i is the frame's place in the stack: the fourth picture of a batch that
          // starts at index 16 is copied to sample 19 * pixels.
          for (std::size_t i = 0; i < targets.size(); ++i)
            CopyWatched(SamplesOf(targets[i]), pixels, stack->samples.get() + (batch.index + i) * pixels, step);
        }
      },
      progress);
  // The address of the heap array, which does not change when the struct's owner is handed over on
  // the next line.
  const Sample* samples = stack->samples.get();
  return OwnedArray(std::move(stack), samples,
                    {static_cast<py::ssize_t>(frames.size()), static_cast<py::ssize_t>(height),
                     static_cast<py::ssize_t>(width)});
}

// Checks the arguments, converts the settings once and picks the template for the depth. Without
// frame or frames it renders frame 0. A frames list always gives three axes, so frames=[3] has the
// shape (1, height, width), while frame=3 has (height, width).
py::object RenderArray(const ScriptSettings& script, const py::object& depthArgument, const py::object& frameArgument,
                       const py::object& framesArgument, const py::object& progress) {
  const Depth depth = DepthOf(depthArgument);
  if (!frameArgument.is_none() && !framesArgument.is_none())
    throw py::value_error("give frame= for one frame or frames= for several, not both");
  DiscardLog log;
  const heightfield::WaveSettings settings = ReadForRender(script, log);
  const std::string& separator = script.decimalSeparator;

  // Every path through the switch returns, so the code below it deals with frames= alone.
  if (framesArgument.is_none()) {
    int frame = 0;
    if (!frameArgument.is_none()) {
      RequireFrameOfLoop(settings, frameArgument);
      frame = FrameNumber(frameArgument);
    }
    switch (depth) {
      case Depth::Gray8: return OneFrame<heightfield::GrayPicture>(settings, frame, separator, progress);
      case Depth::Bits16: return OneFrame<heightfield::HeightMap<std::uint16_t>>(settings, frame, separator, progress);
      case Depth::Float: return OneFrame<heightfield::HeightMap<float>>(settings, frame, separator, progress);
    }
  }
  // A str can be iterated too and would be taken apart into characters, so it is refused here with
  // a message about the argument as a whole.
  if (py::isinstance<py::str>(framesArgument) || !py::hasattr(framesArgument, "__iter__"))
    throw py::type_error("frames= takes frame numbers, such as range(0, 64)");
  std::vector<int> frames;
  // The iterable is walked just once, so a generator works. Each number is checked before any
  // frame is rendered, and a bad one at the end of the list costs no rendering time.
  for (const py::handle frame : framesArgument) {
    RequireFrameOfLoop(settings, frame);
    frames.push_back(FrameNumber(frame));
  }
  switch (depth) {
    case Depth::Gray8: return FrameStack<heightfield::GrayPicture>(settings, frames, separator, progress);
    case Depth::Bits16: return FrameStack<heightfield::HeightMap<std::uint16_t>>(settings, frames, separator, progress);
    case Depth::Float: return FrameStack<heightfield::HeightMap<float>>(settings, frames, separator, progress);
  }
  // DepthOf returns one of the three values handled above, so this serves to end the function for
  // the compiler.
  throw py::value_error("unknown depth");
}

// The names must match exactly, in lower case; "OpenGL" raises ValueError.
heightfield::NormalConvention ConventionOf(const std::string& convention) {
  if (convention == "opengl") return heightfield::NormalConvention::OpenGl;
  if (convention == "directx") return heightfield::NormalConvention::DirectX;
  throw py::value_error("convention is \"opengl\" (green up) or \"directx\" (green down), not \"" + convention + "\"");
}

// Works in two steps: the heights are rendered first, then each row of the map is computed from
// them on several threads. The convention and strength are checked before the settings are
// converted, so a bad argument is reported ahead of a bad setting.
py::object NormalMapArray(const ScriptSettings& script, const std::string& conventionName, double strength,
                          const py::object& frameArgument, const py::object& progress) {
  const heightfield::NormalConvention convention = ConventionOf(conventionName);
  if (!std::isfinite(strength)) throw py::value_error("the normal map strength must be a finite number");
  DiscardLog log;
  const heightfield::WaveSettings settings = ReadForRender(script, log);
  RequireFrameOfLoop(settings, frameArgument);
  const int frame = FrameNumber(frameArgument);
  const auto width = static_cast<std::size_t>(std::max(0, settings.xTextureSize[0]));
  const auto height = static_cast<std::size_t>(std::max(0, settings.xTextureSize[1]));

  // A vector on the heap, so that its buffer keeps its address when the owner passes to the numpy
  // array.
  auto rgb = std::make_unique<std::vector<std::uint8_t>>();
  RunWatched(
      [&](const work::ProgressObserver& observer) {
        // The heights as Export renders them for a normal map (a tile's map wraps at its edges).
        work::StepProgress steps(&observer, {{"Rendering", RenderWeight(ExportDepth::Normals)}, {"Normals", RenderWeight(ExportDepth::Normals) / 4}});
        ExportHeights heights;
        const work::ProgressObserver& rendering = steps.Begin(0);
        Guarded(settings, frame, rendering, [&] {
          heights.Render(settings, ExportDepth::Normals, log, script.decimalSeparator, &rendering, frame);
        });
        // Sized before the threads start, because they write through rgb->data() and a later
        // growth could move the buffer. Three bytes a pixel: 640 by 480 takes 921,600.
        rgb->resize(width * height * 3);
        const work::ProgressObserver& normals = steps.Begin(1);
        // Rows are independent: shared out to every core.
        std::atomic<std::size_t> nextRow{0};
        // Counts finished rows apart from nextRow, which counts rows handed out and so runs ahead
        // of the work done.
        std::atomic<std::int64_t> doneRows{0};
        std::atomic<bool> cancelled{false};
        // Run by each thread, the calling one included. fetch_add gives a row number to one thread
        // only, so no two threads write the same bytes and the rows need no lock.
        const auto work = [&] {
          // The stop flag is tested before a row is claimed. A thread ends at its first number not
          // below `height`, so nextRow may finish above it, by one for each thread.
          for (std::size_t y; !cancelled.load() && (y = nextRow.fetch_add(1)) < height;) {
            heightfield::NormalMapRow(heights.Doubles(), static_cast<int>(y), strength, convention,
                                      rgb->data() + y * width * 3, heights.Edges());
            // fetch_add returns the count before the addition, hence the + 1. Each count therefore
            // occurs once, and a single thread reports each multiple of 64.
            const std::int64_t done = doneRows.fetch_add(1) + 1;
            if (done % 64 == 0) {
              normals.Progress(done, static_cast<std::int64_t>(height));
              // Sets a flag and does not throw, since an exception leaving a helper thread would
              // end the process. The other threads finish their current row and then see the flag.
              if (normals.CancelRequested()) cancelled.store(true);
            }
          }
        };
        {
          // The surrounding block matters: the jthread destructors join at its end, so all rows
          // are finished before the flag is read and before the counters the threads refer to go
          // out of scope.
          std::vector<std::jthread> helpers;
          const auto cores = static_cast<unsigned>(work::CoreCount());
          // Starts at 1 because the calling thread works too, and stops at the number of rows: 8
          // cores and 4 rows give 3 helpers plus the caller.
          for (unsigned t = 1; t < cores && t < height; ++t) helpers.emplace_back(work);
          work();
        }
        if (cancelled.load()) throw work::Cancelled();
        // The loop reports at multiples of 64 only, so 100 rows would stop at 64 without this last
        // call; fewer than 64 rows would report nothing.
        normals.Progress(static_cast<std::int64_t>(height), static_cast<std::int64_t>(height));
      },
      progress);
  const std::uint8_t* samples = rgb->data();
  return OwnedArray(std::move(rgb), samples,
                    {static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width), py::ssize_t{3}});
}

// The conversion writes the settings block into the log and LogPeak adds to it afterwards, which
// is why the peak line comes last.
py::list LogBlock(const ScriptSettings& script) {
  LinesLog log;
  const heightfield::WaveSettings settings = ReadForRender(script, log);
  try {
    heightfield::LogPeak(settings, log, script.decimalSeparator);
  } catch (const numbers::FloatingPointError& error) {
    // A fault in the peak belongs to no pixel, so none is given, and the frame is 0.
    throw ArithmeticFault(work::UserMessage(numbers::FaultMessage(error.fault())), error.fault(), std::nullopt, 0);
  }
  py::list lines;
  // Decoded by hand so that bytes which are not UTF-8 survive as lone surrogates: byte 0xFF
  // becomes U+DCFF, where a plain conversion would raise UnicodeDecodeError.
  for (const std::string& line : log.lines) lines.append(py::bytes(line).attr("decode")("utf-8", "surrogateescape"));
  return lines;
}

}  // namespace

void ThrowLocatedFault(const heightfield::WaveSettings& settings, int frame, numbers::FloatingPointFault kind,
                       const work::ProgressObserver& observer) {
  std::optional<std::pair<int, int>> pixel;
  // A place that is missing, or has a negative x, leaves the pixel empty, which a script sees as
  // None.
  if (const auto place = heightfield::LocateRenderFault(settings, frame, &observer); place && place->x >= 0)
    pixel = std::pair(place->x, place->y);
  // The command line's message: a loop's names its frame.
  const std::string still = work::UserMessage(numbers::FaultMessage(kind));
  throw ArithmeticFault(settings.xFrames > 1 ? std::string(LoopFrameError(frame, still).what()) : still, kind, pixel,
                        frame);
}

// FrameFault is handled first because it knows which frame failed: a batch started at frame 16
// that fails at 19 is located in 19. A plain arithmetic error is located in `frame`.
void Guarded(const heightfield::WaveSettings& settings, int frame, const work::ProgressObserver& observer,
             const std::function<void()>& render) {
  try {
    render();
  } catch (const heightfield::FrameFault& fault) {
    ThrowLocatedFault(settings, fault.frame(), fault.fault(), observer);
  } catch (const numbers::FloatingPointError& error) {
    ThrowLocatedFault(settings, frame, error.fault(), observer);
  } catch (const work::ResourceError& error) {
    throw MemoryFault(work::UserMessage(error.what()));
  } catch (const std::bad_alloc&) {
    throw MemoryFault("Not enough memory to complete the command.");
  }
}

// Renders without the GIL, which the inner block takes back at its end, also when an exception
// passes through. The array must be made after that, since creating Python objects needs the GIL.
template <class Sample>
py::object RippleMapArray(const heightfield::WaveSettings& settings) {
  auto map = std::make_unique<heightfield::RippleMap<Sample>>();
  {
    const py::gil_scoped_release release;
    heightfield::RenderRippleMap(settings, *map);
  }
  // One length serves both axes, as the map is square; the last axis holds the four channels.
  const auto side = static_cast<py::ssize_t>(map->side);
  const Sample* samples = map->rgba.data();
  return OwnedArray(std::move(map), samples, {side, side, 4});
}

py::object RippleMap(const ScriptSettings& script, const py::object& depthArgument) {
  const Depth depth = DepthOf(depthArgument);
  DiscardLog log;
  const heightfield::WaveSettings settings = ReadForRender(script, log);
  try {
    switch (depth) {
      case Depth::Gray8: return RippleMapArray<std::uint8_t>(settings);
      case Depth::Bits16: return RippleMapArray<std::uint16_t>(settings);
      case Depth::Float: return RippleMapArray<float>(settings);
    }
  } catch (const std::bad_alloc&) {
    throw MemoryFault("Not enough memory to complete the command.");
  }
  // Each depth returns inside the switch, so this line only completes the function for the
  // compiler.
  return py::none();
}

// The language is looked up before the settings are converted, so an unknown name is reported
// first. A range_error from the shader text becomes a ValueError with its own message, while an
// arithmetic fault is reported without a pixel, as in LogBlock.
std::string Shader(const ScriptSettings& script, const std::string& language) {
  const auto named = heightfield::ShaderLanguageNamed(language);
  if (!named) throw py::value_error("the shader's language is \"glsl\", \"hlsl\" or \"godot\", not \"" + language + "\"");
  DiscardLog log;
  const heightfield::WaveSettings settings = ReadForRender(script, log);
  try {
    return heightfield::RippleShader(settings, *named);
  } catch (const numbers::FloatingPointError& error) {
    throw ArithmeticFault(work::UserMessage(numbers::FaultMessage(error.fault())), error.fault(), std::nullopt, 0);
  } catch (const std::range_error& error) {
    throw py::value_error(error.what());
  }
}

// Converts all the settings, not just the frame count, so a bad text in any field raises here as
// it would in a render.
int FrameCount(const ScriptSettings& script) {
  DiscardLog log;
  return ReadForRender(script, log).xFrames;
}

// Arguments after kw_only must be named, so a script writes render(s, 16, frame=3), and a bare
// third number cannot be confused between frame and frames.
void BindRendering(py::module_& module) {
  module.def("render", &RenderArray, py::arg("settings"), py::arg("depth") = 8, py::kw_only(),
             py::arg("frame") = py::none(), py::arg("frames") = py::none(), py::arg("progress") = py::none(),
             R"(Renders the height field to a numpy array indexed [row, column].

depth=8 gives Draw's gray levels (uint8), depth=16 the 16-bit levels floor(256 v) + 32768
(uint16), depth="float" the heights v / 128 (float32): the samples the command line writes.
frame=N gives frame N of the loop the settings describe (0 to frames - 1); frames=range(0, 64)
(any frame numbers) gives a [frame, row, column] stack of them. The array owns its samples.

The GIL is released while rendering, so other threads run; Ctrl+C stops the render
(KeyboardInterrupt). progress, when given, is called on this thread with the fraction done.

Raises SettingsError (a text that does not convert, a size too large), RenderFault (an
arithmetic fault: its kind, pixel and frame), IndexError (a frame outside the loop),
MemoryError.)");
  // Here frame defaults to 0, not None: the value goes straight to RequireFrameOfLoop, which
  // raises TypeError for None.
  module.def("normal_map", &NormalMapArray, py::arg("settings"), py::arg("convention") = "opengl",
             py::arg("strength") = 1.0, py::kw_only(), py::arg("frame") = 0, py::arg("progress") = py::none(),
             R"(The normal map of the height field: uint8 [row, column, 3], R, G, B as the command line's
--normal-map writes it. convention is "opengl" (green up) or "directx" (green down); strength
scales the relief (any finite number; 0 is flat, negative turns hills into valleys). A tile's
map wraps at its edges. Raises as render() does, and ValueError for a bad convention or strength.)");
  module.def("ripple_map", &RippleMap, py::arg("settings"), py::arg("depth") = 8,
             R"(The rain's ripple map for real-time engines, as --ripple-map writes it: [row, column, 4], R
(a drop's radius / the largest radius), G and B (0.5 + 0.5 x the offset from the drop's centre / the
largest radius, x right, y down) and A (the time of the loop the drop lands at), of the drops kept
without overlap; uint8 (depth=8), uint16 (16) or float32 ("float"). Raises as render() does.)");
  module.def("shader", &Shader, py::arg("settings"), py::arg("language") = "glsl",
             R"(The shader code that plays the ripple map ("glsl", "hlsl" or "godot"), with the settings baked
in, as --shader prints it: ripplesmithHeight(texel, t) and ripplesmithNormal(texel, t, strength).)");
  module.def("frame_count", &FrameCount, py::arg("settings"),
             R"(The number of frames of the loop the settings describe (1 for a still picture), converted as
render() converts the settings. Raises SettingsError as render() does.)");
  module.def("log_block", &LogBlock, py::arg("settings"),
             R"(The lines the command line prints for the settings, as the window's log shows them: the
settings block, then the peak line ("Peak  : ..."), last. Raises SettingsError and RenderFault
(a fault in the peak) as render() does.)");
}

}  // namespace ripplesmith_python
