#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "picture/picture_file.h"

// A command line that cannot be carried out as written; the message says what is wrong. Exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What ripplesmith-render was asked to do.
struct RenderRequest {
  std::optional<QString> settingsFile;                           // -s, --settings
  std::vector<std::pair<std::string, std::string>> assignments;  // --set KEY=TEXT, in order
  std::optional<QString> writeSettings;                          // --write-settings FILE, "-" for standard output
  bool quiet = false;                                            // -q
  QStringList outputs;                                           // -o, in order
  std::optional<std::string> decimalSeparator;                   // --decimal-separator
  std::optional<std::string> depth;                              // --depth 8|16|float
  std::optional<std::string> normalMap;                          // --normal-map opengl|directx
  std::optional<double> normalStrength;                          // --normal-strength S
  int jpegQuality = kJpegQuality;                                // --jpeg-quality Q, 1 to 100
  std::optional<std::pair<int, int>> range;                      // --range A-B, first and last frame
  bool flipbook = false;                                         // --flipbook
  double framesPerSecond = 30;                                   // --fps F
  bool rippleMap = false;                                        // --ripple-map
  std::optional<std::string> shader;                             // --shader glsl|hlsl|godot
  bool help = false;
  bool version = false;
};

// Parses the arguments (the program's name first). Throws UsageError.
RenderRequest ParseCommandLine(const QStringList& arguments);

// The --help text: every option and key, with examples.
QString HelpText();
