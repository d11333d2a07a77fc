#include "cli/render_command.h"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "cli/command_line.h"
#include "cli/terminal_progress.h"
#include "files/decimal_separator.h"
#include "files/height_export.h"
#include "files/loop_files.h"
#include "files/loop_plan.h"
#include "files/output_plan.h"
#include "files/quoted_name.h"
#include "files/ripple_map_files.h"
#include "files/settings_files.h"
#include "files/still_outputs.h"
#include "heightfield/gray_picture.h"
#include "heightfield/loop_motion.h"
#include "heightfield/render.h"
#include "heightfield/ripple_shader.h"
#include "picture/picture_file.h"
#include "settings/read_settings.h"
#include "settings/setting_names.h"
#include "settings/settings_error.h"
#include "settings/settings_file.h"
#include "settings/settings_texts.h"
#include "work/short_message.h"
#include "work/step_progress.h"
#include "work/user_message.h"

namespace {

enum ExitStatus { kDone = 0, kFailed = 1, kUsage = 2, kNotWritten = 3 };

// The log lines on standard output, one a line, as the window's log panel shows them.
class StandardOutputLog : public heightfield::SettingsLog {
 public:
  explicit StandardOutputLog(bool quiet) : quiet_(quiet) {}
  void AppendLine(std::string_view line) override {
    if (quiet_) return;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }

 private:
  bool quiet_;
};

void PrintError(const std::string& message) {
  std::fflush(stdout);  // the log so far comes before the error on a shared terminal
  // Whatever the input quoted in it, the message stays a few lines long.
  std::fprintf(stderr, "ripplesmith-render: %s\n", work::ShortenedMessage(message).c_str());
}

// What a command that failed says on standard error, and the exit status it ends with.
struct Failure {
  std::string message;
  int status;
};

// The exception in flight, to be called inside a catch block: a bad command line or settings source, a file
// that could not be written, or what the window's error box would say (a text that does not convert, an
// arithmetic fault, a picture too large, no memory). `writing` names the output being written when memory
// runs out, which then counts as a file not written. Anything else is a fault of the program, not a message
// for the user, and goes on as it came.
Failure FailureInFlight(const QString* writing = nullptr) {
  try {
    throw;
  } catch (const UsageError& error) {
    return {std::string(error.what()) + " (see --help)", kUsage};
  } catch (const OutputRequestError& error) {
    return {std::string(error.what()) + " (see --help)", kUsage};
  } catch (const settings::SettingsError& error) {
    return {error.what(), kUsage};
  } catch (const PictureFileError& error) {
    return {work::UserMessage(error.what()), kNotWritten};
  } catch (const LoopFrameError& error) {
    return {error.what(), kFailed};  // the still render's message, already finished, with the frame after it
  } catch (const std::bad_alloc&) {
    if (writing) return {"Not enough memory to write " + Quoted(*writing) + ".", kNotWritten};
    return {"Not enough memory to complete the command.", kFailed};
  } catch (const settings::FieldConversionError& error) {
    // The window shows its fields; here the setting at fault is named, as a settings key the user typed.
    return {work::UserMessage(settings::NamingSetting(error.field(), error.what())), kFailed};
  } catch (const std::runtime_error& error) {
    return {work::UserMessage(error.what()), kFailed};
  }
}

// FailureInFlight said on standard error; its exit status.
int ReportFailure(const QString* writing = nullptr) {
  const Failure failure = FailureInFlight(writing);
  PrintError(failure.message);
  return failure.status;
}

// Runs `step` of the command: kDone, or the exit status of its failure, said.
template <class Step>
int StatusOf(Step step, const QString* writing = nullptr) {
  try {
    step();
    return kDone;
  } catch (...) {
    return ReportFailure(writing);
  }
}

settings::SettingsTexts SettingsInUse(const RenderRequest& request) {
  settings::SettingsTexts texts = settings::SettingsTexts::StartUp();
  if (request.settingsFile) texts = ReadSettingsOrExample(*request.settingsFile);
  for (const auto& [key, text] : request.assignments) settings::SetByKey(texts, key, text);
  return texts;
}

void WriteSettings(const settings::SettingsTexts& texts, const QString& target) {
  if (target == QLatin1String("-")) {
    const std::string content = settings::WriteSettingsFile(texts);
    std::fwrite(content.data(), 1, content.size(), stdout);
    std::fflush(stdout);
    return;
  }
  WriteSettingsTo(texts, target);
}

// What the command line asks of its outputs, as the picture layer plans them.
OutputOptions OutputOptionsOf(const RenderRequest& request) {
  OutputOptions options;
  options.depth = request.depth;
  if (request.normalMap)
    options.normalMap = *request.normalMap == "directx" ? heightfield::NormalConvention::DirectX
                                                        : heightfield::NormalConvention::OpenGl;
  options.normalStrength = request.normalStrength.value_or(1.0);
  options.jpegQuality = request.jpegQuality;
  options.range = request.range;
  options.flipbook = request.flipbook;
  options.framesPerSecond = request.framesPerSecond;
  return options;
}

// Writes each output with `save(index, name)`, in order. A file that cannot be written, or memory that
// cannot be had, is said and ends the command with the files before it in place.
template <class Save>
int WriteEach(const QStringList& outputs, Save save) {
  for (qsizetype i = 0; i < outputs.size(); ++i) {
    const QString& output = outputs[i];
    if (const int status = StatusOf([&] { save(static_cast<std::size_t>(i), output); }, &output); status != kDone)
      return status;
  }
  return kDone;
}

// A loop's files, all through WriteLoop, as the window's animation command writes them.
int RenderLoop(const LoopPlan& loop, const settings::SettingsTexts& texts, const heightfield::WaveSettings& settings,
               heightfield::SettingsLog& log, const std::string& separator) {
  std::optional<Failure> failure;
  {
    const TerminalProgress terminal;  // gone, and its line cleared, before an error is printed
    try {
      WriteLoop(settings, settings::WriteSettingsFile(texts), loop.outputs, loop.options, log, separator, &terminal);
    } catch (...) {
      failure = FailureInFlight();
    }
  }
  std::fflush(stdout);
  if (!failure) return kDone;
  PrintError(failure->message);
  return failure->status;
}

heightfield::WaveSettings SettingsOf(const settings::SettingsTexts& texts, const std::string& separator,
                                     heightfield::SettingsLog& log) {
  heightfield::WaveSettings settings;
  settings.SizeWaveArrays();
  settings::ReadSettings(settings, settings::TextsSettingsSource(texts, separator), log);
  return settings;
}

std::string SeparatorOf(const RenderRequest& request) {
  return request.decimalSeparator.value_or(SystemDecimalSeparator().toStdString());
}

int Render(const RenderRequest& request, const OutputPlan& plan, const settings::SettingsTexts& texts) {
  const std::string separator = SeparatorOf(request);
  heightfield::WaveSettings settings;
  StandardOutputLog log(request.quiet);
  if (const int status = StatusOf([&] { settings = SettingsOf(texts, separator, log); }); status != kDone)
    return status;

  // What the frame count decides: a still picture's names are taken as written, as they always were.
  LoopPlan loop;
  try {
    if (settings.xFrames > 1) loop = PlanLoop(request.outputs, OutputOptionsOf(request), plan, settings);
    else if (request.range && request.range->second > 0)
      throw UsageError("--range " + std::to_string(request.range->first) + "-" + std::to_string(request.range->second) +
                       " is outside the loop: its one frame is frame 0");
  } catch (...) {
    return ReportFailure();
  }
  if (settings.xFrames > 1) {
    // A loop whose rings or crests strobe is still made as asked: the frames are right, only their motion
    // misleads. Said before the work starts, so the user can stop it and change the settings.
    for (const std::string& warning : heightfield::StrobeWarnings(settings, separator)) {
      std::fflush(stdout);
      std::fprintf(stderr, "ripplesmith-render: warning: %s\n", warning.c_str());
    }
    return RenderLoop(loop, texts, settings, log, separator);
  }

  StillOutputs still(plan);
  const TerminalProgress terminal;
  work::StepProgress steps(&terminal, OutputSteps(request.outputs, plan));
  if (const int status = StatusOf([&] { still.Render(settings, log, separator, &steps.Begin(0)); }); status != kDone)
    return status;
  std::fflush(stdout);

  // The same bytes as Save in the window: the same writers, and the same settings text carried inside.
  const std::string settingsText = settings::WriteSettingsFile(texts);
  return WriteEach(request.outputs, [&](std::size_t i, const QString& output) {
    still.Save(i, output, settingsText, request.jpegQuality, &steps.Begin(i + 1));
  });
}

// The shader code alone on standard output: no log block, so that it can be piped into a file as it is.
int PrintShader(const RenderRequest& request, const settings::SettingsTexts& texts) {
  const std::string separator = SeparatorOf(request);
  std::string code;
  heightfield::DiscardingLog quiet;
  if (const int status = StatusOf([&] {
        code = heightfield::RippleShader(SettingsOf(texts, separator, quiet),
                                         *heightfield::ShaderLanguageNamed(*request.shader));
      });
      status != kDone)
    return status;
  std::fwrite(code.data(), 1, code.size(), stdout);
  std::fflush(stdout);
  return kDone;
}

// The rain's ripple map into each output; the log block and the peak line first, as for any render.
int WriteRippleMaps(const RenderRequest& request, const settings::SettingsTexts& texts) {
  const std::string separator = SeparatorOf(request);
  StandardOutputLog log(request.quiet);
  heightfield::WaveSettings settings;
  if (const int status = StatusOf([&] {
        settings = SettingsOf(texts, separator, log);
        heightfield::LogPeak(settings, log, separator);
      });
      status != kDone)
    return status;
  std::fflush(stdout);
  const std::string settingsText = settings::WriteSettingsFile(texts);
  const TerminalProgress terminal;
  std::vector<work::StepProgress::Step> steps;
  for (const QString& output : request.outputs) steps.push_back({"Writing " + output.toStdString(), 1.0});
  work::StepProgress progress(&terminal, steps);
  return WriteEach(request.outputs, [&](std::size_t i, const QString& output) {
    SaveRippleMap(settings, RippleMapFileFor(output, request.depth), output, settingsText, &progress.Begin(i));
  });
}

}  // namespace

int RunRenderCommand(const QStringList& arguments) {
  RenderRequest request;
  OutputPlan plan;
  settings::SettingsTexts texts;
  try {
    request = ParseCommandLine(arguments);
    if (request.help) {
      std::fputs(HelpText().toStdString().c_str(), stdout);
      return kDone;
    }
    if (request.version) {
      std::printf("ripplesmith-render %s\n", QCoreApplication::applicationVersion().toStdString().c_str());
      return kDone;
    }
    if (request.rippleMap) {
      for (const QString& output : request.outputs) RippleMapFileFor(output, request.depth);
    } else {
      plan = PlanOutputs(request.outputs, OutputOptionsOf(request));
    }
    texts = SettingsInUse(request);
  } catch (...) {
    return ReportFailure();
  }

  if (request.writeSettings) {
    if (const int status = StatusOf([&] { WriteSettings(texts, *request.writeSettings); }); status != kDone)
      return status;
  }
  if (request.shader) return PrintShader(request, texts);
  if (request.outputs.isEmpty()) return kDone;
  if (request.rippleMap) return WriteRippleMaps(request, texts);
  return Render(request, plan, texts);
}
