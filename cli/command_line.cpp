/*
 * Turns the program's argument list into a checked RenderRequest, and builds the --help text from
 * the same option definitions. Parsing first lets Qt split the arguments, then tests each value in
 * turn and throws UsageError at the first fault, so a request that is returned has passed the
 * checks made here. Values that later tests depend on, above all the list of outputs, have to be
 * stored before those tests run. Limits that depend on the settings, such as the frame count,
 * cannot be tested at this point because no settings have been read yet.
 */
#include "cli/command_line.h"

#include <cmath>

#include <QCommandLineParser>
#include <QRegularExpression>

#include "files/frame_file_name.h"
#include "files/output_plan.h"
#include "settings/examples.h"
#include "settings/settings_texts.h"

namespace {

// Each member is both the definition shown in the help and the handle by which ParseCommandLine
// looks up the values. None has a default value, so an empty list from the parser means that the
// option was not given.
struct Options {
  QCommandLineOption settings{{"s", "settings"},
                              "Start from the settings in FILE: a settings file, a text holding a block copied "
                              "from the log, or a picture carrying its settings; or an example by name.",
                              "FILE"};
  QCommandLineOption set{"set", "Set one input; repeatable, applied in order after --settings.", "KEY=TEXT"};
  QCommandLineOption writeSettings{"write-settings",
                                   "Write the settings in use as a settings file (\"-\" for standard output). "
                                   "Without -o nothing is rendered.",
                                   "FILE"};
  QCommandLineOption quiet{"q", "Print no log lines."};
  QCommandLineOption output{"o",
                            "Render and write the picture to OUTPUT, in the format its extension names, as Save "
                            "in the window does; repeatable. With frames above 1, a run of # in the name is the "
                            "frame number (ripple_####.png: ripple_0000.png, ripple_0001.png, ...); a .png or "
                            ".gif without one is an animated picture that loops forever.",
                            "OUTPUT"};
  QCommandLineOption decimalSeparator{"decimal-separator",
                                      "The decimal separator of the number texts (default: the locale's).", "C"};
  // The extension lists come from DepthExtensions rather than being typed here, so the help
  // follows whatever that function reports.
  QCommandLineOption depth{"depth",
                           QString::fromStdString("Height samples of the outputs: 8 (the gray picture, default), 16 "
                                                  "(16-bit levels: " + DepthExtensions(ExportDepth::Bits16) +
                                                  ") or float (32-bit IEEE heights: " +
                                                  DepthExtensions(ExportDepth::Float) +
                                                  "). .exr implies float and .r16 16."),
                           "8|16|float"};
  QCommandLineOption normalMap{"normal-map", "Write normal maps (.png, 8-bit RGB) in the OpenGL (green up) or "
                                             "DirectX convention instead of heights.",
                               "opengl|directx"};
  QCommandLineOption normalStrength{"normal-strength", "The normal map's slope factor (default 1).", "S"};
  QCommandLineOption jpegQuality{"jpeg-quality",
                                 "The quality of .jpg and .jpeg outputs, 1 to 100 (default 90; higher keeps the "
                                 "gray levels closer).",
                                 "Q"};
  QCommandLineOption range{"range",
                           "Render frames A to B of the loop only (from 0, both included), for outputs numbered "
                           "with #: jobs run side by side can share out one loop.",
                           "A-B"};
  QCommandLineOption flipbook{"flipbook",
                              "Write all frames of the loop into one picture an output: a grid of the square "
                              "root of the frame count (rounded up) columns, frame 0 top left, then left to "
                              "right and top to bottom."};
  QCommandLineOption fps{"fps", "Frames a second of animated .png and .gif outputs (default 30).", "F"};
  QCommandLineOption rippleMap{"ripple-map",
                               "Write the rain's ripple map instead of heights, for real-time engines: RGBA, a "
                               "drop's radius, the offset from its centre and its landing time at every pixel; "
                               ".png at --depth 8 (default) or 16, .exr in float. One picture whatever the "
                               "frames; drops never overlap in it."};
  QCommandLineOption shader{"shader",
                            "Print only the shader code that plays the ripple map (GLSL, HLSL, or Godot 3's "
                            "shading language), with these settings baked in.",
                            "glsl|hlsl|godot"};
  QCommandLineOption help{{"h", "help"}, "Show this help."};
  QCommandLineOption version{"version", "Show the version."};

  // The list is kept by hand: a new member has to be added to it too, or the parser refuses that
  // option as unknown. Its order is the order of the options in the help.
  void AddTo(QCommandLineParser& parser) const {
    for (const QCommandLineOption* option :
         {&settings, &set, &writeSettings, &quiet, &output, &decimalSeparator, &depth, &normalMap, &normalStrength,
          &jpegQuality, &range, &flipbook, &fps, &rippleMap, &shader, &help, &version})
      parser.addOption(*option);
  }
};

}  // namespace

// Faults are reported one at a time, in the order of the code and not of the command line.
// RunRenderCommand catches the UsageError and adds a pointer to --help.
RenderRequest ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  const Options options;
  options.AddTo(parser);
  // parse() only reports a failure, where process() would print a message and end the program
  // itself; this way an unknown option or a missing value takes the same UsageError path as the
  // checks below.
  if (!parser.parse(arguments)) throw UsageError(parser.errorText().toStdString());
  // Catches a file name without its -o, also after an option that takes no value: in "--flipbook
  // sheet.png" the name is left over as a positional argument.
  if (!parser.positionalArguments().isEmpty())
    throw UsageError("unexpected argument \"" + parser.positionalArguments().front().toStdString() +
                     "\"; outputs are given with -o");

  RenderRequest request;
  request.help = parser.isSet(options.help);
  request.version = parser.isSet(options.version);
  // Help and version win over bad values: "--help --depth 9" still shows the help. An unknown
  // option or a stray argument has already thrown above.
  if (request.help || request.version) return request;

  // values() returns every occurrence under either name, so "-s a --settings b" counts as two and
  // is refused; value() would silently take the last.
  const QStringList settingsFiles = parser.values(options.settings);
  if (settingsFiles.size() > 1) throw UsageError("give -s/--settings once");
  if (!settingsFiles.isEmpty()) request.settingsFile = settingsFiles.front();
  for (const QString& assignment : parser.values(options.set)) {
    const std::string text = assignment.toStdString();
    // Splits at the first equals sign, so "a=b=c" gives the key "a" and the text "b=c". Spaces in
    // the text are kept, and "size=" gives an empty text. The key is not looked up here;
    // SettingsInUse applies the pairs in this order, so a later one for the same key wins.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) throw UsageError("--set takes KEY=TEXT, not \"" + text + "\"");
    request.assignments.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  const QStringList writeSettings = parser.values(options.writeSettings);
  if (writeSettings.size() > 1) throw UsageError("give --write-settings once");
  if (!writeSettings.isEmpty()) request.writeSettings = writeSettings.front();
  request.quiet = parser.isSet(options.quiet);
  // Stored before the --range, --flipbook, --shader and --ripple-map checks, which all read it.
  request.outputs = parser.values(options.output);
  const QStringList separators = parser.values(options.decimalSeparator);
  if (separators.size() > 1) throw UsageError("give --decimal-separator once");
  if (!separators.isEmpty()) {
    // An empty value is an error, unlike a missing option, which leaves the field unset so that
    // SeparatorOf falls back to the system's separator.
    if (separators.front().isEmpty()) throw UsageError("--decimal-separator needs a character");
    request.decimalSeparator = separators.front().toStdString();
  }
  // Fetches the value of an option that may be given at most once. Nothing given yields nullopt; a
  // value given as empty text is returned as it is and has to be refused by the caller's own
  // check.
  auto single = [&parser](const QCommandLineOption& option, const char* name) -> std::optional<QString> {
    const QStringList values = parser.values(option);
    if (values.size() > 1) throw UsageError(std::string("give ") + name + " once");
    if (values.isEmpty()) return std::nullopt;
    return values.front();
  };
  // The match is exact, so "Float" is refused. The field stays unset without the option, which
  // keeps an explicit 8 distinct from the default.
  if (const auto depth = single(options.depth, "--depth")) {
    if (*depth != QLatin1String("8") && *depth != QLatin1String("16") && *depth != QLatin1String("float"))
      throw UsageError("--depth takes 8, 16 or float, not \"" + depth->toStdString() + "\"");
    request.depth = depth->toStdString();
  }
  // OutputOptionsOf treats every text but "directx" as OpenGL, so this check is what stops a
  // misspelt convention from being rendered as OpenGL.
  if (const auto normalMap = single(options.normalMap, "--normal-map")) {
    if (*normalMap != QLatin1String("opengl") && *normalMap != QLatin1String("directx"))
      throw UsageError("--normal-map takes opengl or directx, not \"" + normalMap->toStdString() + "\"");
    request.normalMap = normalMap->toStdString();
  }
  if (const auto strength = single(options.normalStrength, "--normal-strength")) {
    bool ok = false;
    const double value = strength->toDouble(&ok);  // C syntax whatever the locale: scripts must not vary
    if (!ok || !std::isfinite(value))
      throw UsageError("--normal-strength takes a finite number such as 2.5, not \"" + strength->toStdString() + "\"");
    // Relies on --normal-map having been read above; the order of the two on the command line does
    // not matter.
    if (!request.normalMap) throw UsageError("--normal-strength is for --normal-map");
    request.normalStrength = value;
  }
  if (const auto quality = single(options.jpegQuality, "--jpeg-quality")) {
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,3}")));
    // The pattern refuses signs and spaces that toInt alone would take, such as "+90". Whatever
    // does not match becomes 0 and fails the range test below: "1000" has four digits, so it gives
    // 0, while "090" gives 90.
    const int value = digits.match(*quality).hasMatch() ? quality->toInt() : 0;
    if (value < 1 || value > 100)
      throw UsageError("--jpeg-quality takes a whole number from 1 to 100, not \"" + quality->toStdString() + "\"");
    request.jpegQuality = value;
  }
  if (const auto range = single(options.range, "--range")) {
    // Nine digits at most keep both numbers within a 32-bit int, so toInt cannot overflow. "16-31"
    // captures 16 and 31; "7-7" is a valid range of one frame.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,9})-([0-9]{1,9})")));
    const QRegularExpressionMatch match = pattern.match(*range);
    if (!match.hasMatch() || match.captured(1).toInt() > match.captured(2).toInt())
      throw UsageError("--range takes two frame numbers A-B with A no larger than B, such as 0-15, not \"" +
                       range->toStdString() + "\"");
    // Every output needs the run of #, not just one. Whether B lies inside the loop is decided
    // later, once the frame count is known.
    for (const QString& output : request.outputs)
      if (!HasFrameNumberRun(output))
        throw UsageError("--range is for numbered sequences: \"" + output.toStdString() +
                         "\" has no run of # for the frame number");
    request.range = {match.captured(1).toInt(), match.captured(2).toInt()};
  }
  request.flipbook = parser.isSet(options.flipbook);
  // Together with the --range check this also keeps the two options apart whenever there is an
  // output: one demands a run of # in the name and the other forbids it.
  if (request.flipbook)
    for (const QString& output : request.outputs)
      if (HasFrameNumberRun(output))
        throw UsageError("--flipbook writes the whole loop into one picture: leave the # out of \"" +
                         output.toStdString() + "\"");
  if (const auto fps = single(options.fps, "--fps")) {
    bool ok = false;
    const double value = fps->toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
      throw UsageError("--fps takes a positive number of frames a second such as 30 or 29.97, not \"" +
                       fps->toStdString() + "\"");
    request.framesPerSecond = value;
  }
  // PrintShader dereferences what ShaderLanguageNamed returns for this text without a test, so a
  // name admitted here has to be one that function knows.
  if (const auto shader = single(options.shader, "--shader")) {
    if (*shader != QLatin1String("glsl") && *shader != QLatin1String("hlsl") && *shader != QLatin1String("godot"))
      throw UsageError("--shader takes glsl, hlsl or godot, not \"" + shader->toStdString() + "\"");
    // The code alone goes to standard output, to be pasted or piped as it is.
    if (!request.outputs.isEmpty() || request.writeSettings || parser.isSet(options.rippleMap))
      throw UsageError("--shader prints the shader alone: give it without -o, --write-settings or --ripple-map");
    request.shader = shader->toStdString();
  }
  request.rippleMap = parser.isSet(options.rippleMap);
  if (request.rippleMap) {
    // Names only the first conflict found, in this order. --fps is asked of the parser because
    // framesPerSecond always holds a number and cannot show whether it was given.
    const char* other = request.normalMap ? "--normal-map" : request.flipbook ? "--flipbook"
                        : request.range ? "--range" : parser.isSet(options.fps) ? "--fps" : nullptr;
    if (other) throw UsageError(std::string("--ripple-map writes one picture of the whole loop: leave out ") + other);
    // Unlike a plain run, --ripple-map needs an output even when --write-settings is given.
    if (request.outputs.isEmpty()) throw UsageError("--ripple-map needs -o OUTPUT (.png or .exr)");
  }
  // Options such as --set or -q only modify a run, so alone they ask for no result.
  if (request.outputs.isEmpty() && !request.writeSettings && !request.shader)
    throw UsageError("nothing to do: give -o OUTPUT to render, --write-settings FILE, or --shader LANGUAGE");
  return request;
}

QString HelpText() {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Renders a ripple height map without a window: the same settings, log lines and picture bytes as Draw "
      "and Save in the Ripplesmith window.");
  Options().AddTo(parser);
  // Qt names the program by the path it was started with; the help names it as a user types it.
  QString text = parser.helpText();
  // Replaces Qt's first line only: mid() starts at the first line break and keeps it, so the rest
  // of the help follows unchanged.
  text = QStringLiteral("Usage: ripplesmith-render [options]") + text.mid(text.indexOf(QLatin1Char('\n')));
  text += QStringLiteral(
      "\nKeys for --set, as in a settings file (numbers are texts, converted as the window's fields are;\n"
      "check boxes are true or false):\n");
  for (const std::string& key : settings::SettingsKeys()) {
    const settings::SettingsTexts startUp = settings::SettingsTexts::StartUp();
    // Keys shorter than 20 characters are padded to line up, and longer ones are kept whole. Both
    // texts go into one arg() call, so a "%2" inside a key would not be taken for a placeholder.
    text += QStringLiteral("  %1 (start: %2)\n")
                .arg(QString::fromStdString(key).leftJustified(20), QString::fromStdString(settings::TextOfKey(startUp, key)));
  }
  // Fixed text, to be kept in step by hand with the options above and with the ExitStatus values
  // in the render command.
  text += QStringLiteral(
      "\nExamples:\n"
      "  ripplesmith-render --set size=2048 --set wave1.wavelength=24 -o ripple.png\n"
      "  ripplesmith-render -s pond.toml --set size=8192 -q -o pond-8k.png -o pond-8k.tif\n"
      "  ripplesmith-render -s old-render.png --write-settings pond.toml\n"
      "  ripplesmith-render --set \"wave2.amplitude= 0.25 \" --set wave2.polarity=true --write-settings -\n"
      "  ripplesmith-render -s pond.toml --depth 16 -o pond.png -o pond.r16\n"
      "  ripplesmith-render -s pond.toml -o pond.exr\n"
      "  ripplesmith-render -s pond.toml --normal-map directx --normal-strength 4 -o pond-normal.png\n"
      "\nLoops (frames above 1; tile=true makes every frame a seamless tile):\n"
      "  ripplesmith-render -s pond.toml --set tile=true --set frames=64 -o pond_####.png\n"
      "  ripplesmith-render -s pond.toml --set frames=64 --depth 16 --range 16-31 -o pond_####.tif\n"
      "  ripplesmith-render -s pond.toml --set frames=16 --flipbook -o pond-sheet.png\n"
      "  ripplesmith-render -s pond.toml --set frames=48 --fps 24 -o pond.gif -o pond.png\n"
      "\nRain (drops that land, spread and fade; a tiling loop closes without a jump):\n"
      "  ripplesmith-render --set tile=true --set frames=64 --set rain.drops=300 --flipbook -o rain-sheet.png\n"
      "  ripplesmith-render -s rain --ripple-map -o rain-map.exr       # the map a real-time engine plays\n"
      "  ripplesmith-render -s rain --shader glsl > ripples.glsl       # and the shader that plays it\n"
      "\nExit status: 0 done; 1 a number text that does not convert or an arithmetic fault (no file is\n"
      "written); 2 a bad command line or settings source; 3 a file that could not be written.\n");
  QStringList examples;
  for (const settings::Example& example : settings::Examples())
    examples << QString::fromUtf8(example.name.data(), static_cast<qsizetype>(example.name.size()));
  text += QStringLiteral("\nExample settings shipped with the program, opened by name (-s rain, or -s examples/rain.toml):\n  ") +
          examples.join(QStringLiteral(", ")) + QLatin1Char('\n');
  return text;
}
