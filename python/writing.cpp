/*
 * Turns a script's request into picture files. Everything that reads a Python object happens
 * first, with the GIL held: names and options are checked, the settings converted and the outputs
 * planned, so a refused request fails before rendering starts. The work handed to RunWatched then
 * takes one of two paths, a loop or a still, using only C++ values because the GIL is released
 * there. Failures inside it are turned into the module's own fault types, which RunWatched
 * rethrows once it holds the GIL again.
 */
#include "python/writing.h"

#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "files/loop_files.h"
#include "files/loop_plan.h"
#include "files/output_plan.h"
#include "files/still_outputs.h"
#include "heightfield/render.h"
#include "picture/picture_file_error.h"
#include "python/errors.h"
#include "python/rendering.h"
#include "python/script_settings.h"
#include "python/watched_work.h"
#include "work/step_progress.h"
#include "work/user_message.h"

namespace py = pybind11;

namespace ripplesmith_python {
namespace {

// Converting and rendering need a log to append to; a script calling write is given none, so the
// lines are dropped.
class DiscardLog : public heightfield::SettingsLog {
 public:
  void AppendLine(std::string_view) override {}
};

// The single-name test must come first: a str is iterable too, and "a.png" would otherwise be read
// as five one-letter names.
std::vector<std::string> OutputNames(const py::object& paths) {
  const auto os = py::module_::import("os");
  if (py::isinstance<py::str>(paths) || py::isinstance(paths, os.attr("PathLike")))
    return {os.attr("fspath")(paths).cast<std::string>()};
  std::vector<std::string> names;
  // Something that cannot be iterated, such as a number, leaves the list empty and gets the same
  // error as an empty list.
  if (py::hasattr(paths, "__iter__"))
    for (const py::handle path : paths) names.push_back(os.attr("fspath")(path).cast<std::string>());
  if (names.empty()) throw py::value_error("write needs a file name, or a list of them");
  return names;
}

OutputOptions OptionsOf(const py::object& depth, const std::optional<std::string>& normalMap,
                        std::optional<double> normalStrength, int jpegQuality, bool flipbook, double fps,
                        const py::object& frames) {
  OutputOptions options;
  if (!depth.is_none()) {
    const std::string text = py::str(depth).cast<std::string>();
    // Comparing texts lets 16 and "16" share one path, while 16.0 is refused because it is neither
    // an int nor a str. "float" is accepted only as a str.
    if ((py::isinstance<py::int_>(depth) && !py::isinstance<py::bool_>(depth) && (text == "8" || text == "16")) ||
        (py::isinstance<py::str>(depth) && (text == "8" || text == "16" || text == "float")))
      options.depth = text;
    else
      throw py::value_error("depth is 8, 16 or \"float\", not " + py::repr(depth).cast<std::string>());
  }
  if (normalMap) {
    if (*normalMap == "opengl") options.normalMap = heightfield::NormalConvention::OpenGl;
    else if (*normalMap == "directx") options.normalMap = heightfield::NormalConvention::DirectX;
    else throw py::value_error("normal_map is \"opengl\" or \"directx\", not \"" + *normalMap + "\"");
  }
  if (normalStrength) {
    if (!normalMap) throw py::value_error("normal_strength is for normal_map=");
    if (!std::isfinite(*normalStrength)) throw py::value_error("the normal map strength must be a finite number");
    options.normalStrength = *normalStrength;
  }
  if (jpegQuality < 1 || jpegQuality > 100) throw py::value_error("jpeg_quality is a whole number from 1 to 100");
  options.jpegQuality = jpegQuality;
  options.flipbook = flipbook;
  // NaN needs the isfinite test, since NaN <= 0 is false.
  if (!std::isfinite(fps) || fps <= 0) throw py::value_error("fps is a positive number of frames a second");
  options.framesPerSecond = fps;
  if (!frames.is_none()) {
    // The type is tested first because step and a length can be relied on only once the object is
    // known to be a range.
    if (!py::isinstance(frames, py::module_::import("builtins").attr("range")) ||
        frames.attr("step").cast<py::int_>().not_equal(py::int_(1)) || py::len(frames) == 0)
      throw py::value_error("frames= takes a range of frames with step 1, such as range(16, 32)");
    const auto first = frames.attr("start").cast<long long>();
    // Python's stop is exclusive and the stored range inclusive: range(16, 32) becomes 16 and 31.
    const auto last = frames.attr("stop").cast<long long>() - 1;
    // Tested while still long long, before the narrowing to int. The range is non-empty with step
    // 1, so first <= last and these two tests bound both ends.
    if (first < 0 || last > INT32_MAX) throw py::index_error("frames " + py::repr(frames).cast<std::string>() + " are not in the loop");
    options.range = std::pair(static_cast<int>(first), static_cast<int>(last));
  }
  return options;
}

void Write(const ScriptSettings& script, const py::object& paths, const py::object& depth,
           const std::optional<std::string>& normalMap, std::optional<double> normalStrength, int jpegQuality,
           bool flipbook, double fps, const py::object& frames, const py::object& progress) {
  const std::vector<std::string> names = OutputNames(paths);
  QStringList outputs;
  for (const std::string& name : names) outputs.push_back(QString::fromStdString(name));
  const OutputOptions options = OptionsOf(depth, normalMap, normalStrength, jpegQuality, flipbook, fps, frames);

  DiscardLog log;
  const heightfield::WaveSettings settings = ReadForRender(script, log);
  const std::string settingsText = SettingsFileText(script);
  const std::string& separator = script.decimalSeparator;
  OutputPlan plan;
  std::optional<LoopPlan> loop;
  // A loop is planned only above one frame; otherwise `loop` stays empty, which is what selects
  // the still path below.
  try {
    plan = PlanOutputs(outputs, options);
    if (settings.xFrames > 1) loop = PlanLoop(outputs, options, plan, settings);
  } catch (const OutputRequestError& error) {
    throw py::value_error(error.what());
  }
  // A still accepts range(0, 1), stored as 0 and 0, and refuses range(0, 2), stored as 0 and 1.
  if (!loop && options.range && (options.range->first != 0 || options.range->second != 0))
    throw py::index_error("frames " + py::repr(frames).cast<std::string>() +
                          " are outside the loop: its one frame is frame 0");

  // Capturing by reference is sound because RunWatched returns only after the work has ended.
  RunWatched(
      [&](const work::ProgressObserver& observer) {
        if (loop) {
          try {
            WriteLoop(settings, settingsText, loop->outputs, loop->options, log, separator, &observer);
          } catch (const LoopFrameError& failure) {
            // The kind of arithmetic fault is recovered by comparing the failure's message with
            // the message of each kind, so both must come from the same FaultMessage text. A
            // message matching none of the three is raised as a MemoryFault.
            for (const auto kind : {numbers::FloatingPointFault::DivisionByZero, numbers::FloatingPointFault::Overflow,
                                    numbers::FloatingPointFault::InvalidOperation})
              if (failure.stillMessage() == work::UserMessage(numbers::FaultMessage(kind)))
                ThrowLocatedFault(settings, failure.frame(), kind, observer);
            throw MemoryFault(failure.what());
          } catch (const std::bad_alloc&) {
            throw MemoryFault("Not enough memory to complete the command.");
          } catch (const PictureFileError& error) {
            // With several names, the one that failed is not known here, so the name is left
            // empty.
            throw FileFault(work::UserMessage(error.what()), names.size() == 1 ? names.front() : "");
          }
          return;
        }
        StillOutputs still(plan);
        // Step 0 is the render and step i + 1 the saving of names[i]: three names use steps 0 to
        // 3.
        work::StepProgress steps(&observer, OutputSteps(outputs, plan));
        const work::ProgressObserver& rendering = steps.Begin(0);
        Guarded(settings, 0, rendering, [&] { still.Render(settings, log, separator, &rendering); });
        // One render serves all the names, saved in the order given. A failure at names[i] ends
        // the work, with the earlier names already saved and the later ones not begun.
        for (std::size_t i = 0; i < names.size(); ++i) {
          try {
            still.Save(i, outputs[static_cast<qsizetype>(i)], settingsText, options.jpegQuality, &steps.Begin(i + 1));
          } catch (const std::bad_alloc&) {
            throw MemoryFault("Not enough memory to write \"" + names[i] + "\".");
          } catch (const PictureFileError& error) {
            throw FileFault(work::UserMessage(error.what()), names[i]);
          }
        }
      },
      progress);
}

}  // namespace

// The arguments pair with Write's parameters by position, so the two lists must change together.
// Those after depth can be passed only by keyword.
void BindWriting(py::module_& module) {
  module.def("write", &Write, py::arg("settings"), py::arg("path"), py::arg("depth") = py::none(), py::kw_only(),
             py::arg("normal_map") = py::none(), py::arg("normal_strength") = py::none(),
             py::arg("jpeg_quality") = 90, py::arg("flipbook") = false, py::arg("fps") = 30.0,
             py::arg("frames") = py::none(), py::arg("progress") = py::none(),
             R"(Renders the settings and writes the file(s) the command line writes for the same request, byte
for byte: path is a file name (str or os.PathLike) or a list of them, each one like an -o of
ripplesmith-render.

depth (8, 16 or "float"; by default what the names imply: .exr float, .r16 16-bit, else 8),
normal_map ("opengl" or "directx") with normal_strength, jpeg_quality (1 to 100), and for
loops (frames above 1) flipbook, fps and frames (a range of frames for names with a run of #)
are the command line's --depth, --normal-map, --normal-strength, --jpeg-quality, --flipbook,
--fps and --range. The extension picks the format as the command line's does.

Each file is written beside its target and takes its place only when complete: an error or
Ctrl+C leaves an existing file as it was and no partial file. The GIL is released meanwhile.
Raises ValueError for a request the command line refuses, SettingsError, RenderFault,
OSError (a file that cannot be written, with the system's reason), MemoryError.)");
}

}  // namespace ripplesmith_python
