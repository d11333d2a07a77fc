#include "cli/render_command.h"

#include <cstdio>
#include <exception>
#include <new>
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

// Runs `command`, which converts settings or renders; when it fails, prints what the window's error box would
// say (a text that does not convert, an arithmetic fault, a picture too large, no memory) and says so.
template <class Command>
bool FailsAsTheWindowWould(Command command) {
  try {
    command();
    return false;
  } catch (const std::bad_alloc&) {
    PrintError("Not enough memory to complete the command.");
  } catch (const settings::FieldConversionError& error) {
    // The window shows its fields; here the setting at fault is named, as a settings key the user typed.
    PrintError(work::UserMessage(settings::NamingSetting(error.field(), error.what())));
  } catch (const std::runtime_error& error) {
    PrintError(work::UserMessage(error.what()));
  }
  return true;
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
    try {
      save(static_cast<std::size_t>(i), output);
    } catch (const std::bad_alloc&) {
      PrintError("Not enough memory to write \"" + output.toStdString() + "\".");
      return kNotWritten;
    } catch (const PictureFileError& error) {
      PrintError(work::UserMessage(error.what()));
      return kNotWritten;
    }
  }
  return kDone;
}

// A loop's files, all through WriteLoop, as the window's animation command writes them.
int RenderLoop(const LoopPlan& loop, const settings::SettingsTexts& texts, const heightfield::WaveSettings& settings,
               heightfield::SettingsLog& log, const std::string& separator) {
  std::string error;
  int status = kDone;
  {
    const TerminalProgress terminal;  // gone, and its line cleared, before an error is printed
    try {
      WriteLoop(settings, settings::WriteSettingsFile(texts), loop.outputs, loop.options, log, separator, &terminal);
    } catch (const LoopFrameError& fault) {
      error = fault.what();
      status = kFailed;
    } catch (const std::bad_alloc&) {
      error = "Not enough memory to complete the command.";
      status = kFailed;
    } catch (const PictureFileError& failure) {
      error = work::UserMessage(failure.what());
      status = kNotWritten;
    }
  }
  std::fflush(stdout);
  if (status != kDone) PrintError(error);
  return status;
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
  if (FailsAsTheWindowWould([&] { settings = SettingsOf(texts, separator, log); }))
    return kFailed;

  // What the frame count decides: a still picture's names are taken as written, as they always were.
  LoopPlan loop;
  try {
    if (settings.xFrames > 1) loop = PlanLoop(request.outputs, OutputOptionsOf(request), plan, settings);
    else if (request.range && request.range->second > 0)
      throw UsageError("--range " + std::to_string(request.range->first) + "-" + std::to_string(request.range->second) +
                       " is outside the loop: its one frame is frame 0");
  } catch (const UsageError& error) {
    PrintError(std::string(error.what()) + " (see --help)");
    return kUsage;
  } catch (const OutputRequestError& error) {
    PrintError(std::string(error.what()) + " (see --help)");
    return kUsage;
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
  const bool failed = FailsAsTheWindowWould([&] { still.Render(settings, log, separator, &steps.Begin(0)); });
  if (failed) return kFailed;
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
  if (FailsAsTheWindowWould([&] {
        code = heightfield::RippleShader(SettingsOf(texts, separator, quiet),
                                         *heightfield::ShaderLanguageNamed(*request.shader));
      }))
    return kFailed;
  std::fwrite(code.data(), 1, code.size(), stdout);
  std::fflush(stdout);
  return kDone;
}

// The rain's ripple map into each output; the log block and the peak line first, as for any render.
int WriteRippleMaps(const RenderRequest& request, const settings::SettingsTexts& texts) {
  const std::string separator = SeparatorOf(request);
  StandardOutputLog log(request.quiet);
  heightfield::WaveSettings settings;
  if (FailsAsTheWindowWould([&] {
        settings = SettingsOf(texts, separator, log);
        heightfield::LogPeak(settings, log, separator);
      }))
    return kFailed;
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
  } catch (const UsageError& error) {
    PrintError(std::string(error.what()) + " (see --help)");
    return kUsage;
  } catch (const OutputRequestError& error) {
    PrintError(std::string(error.what()) + " (see --help)");
    return kUsage;
  } catch (const settings::SettingsError& error) {
    PrintError(error.what());
    return kUsage;
  }

  if (request.writeSettings) {
    try {
      WriteSettings(texts, *request.writeSettings);
    } catch (const settings::SettingsError& error) {
      PrintError(error.what());
      return kUsage;
    } catch (const PictureFileError& error) {
      PrintError(work::UserMessage(error.what()));
      return kNotWritten;
    }
  }
  if (request.shader) return PrintShader(request, texts);
  if (request.outputs.isEmpty()) return kDone;
  if (request.rippleMap) return WriteRippleMaps(request, texts);
  return Render(request, plan, texts);
}
