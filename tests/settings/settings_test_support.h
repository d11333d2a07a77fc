/*
 * Supplies in-memory doubles for both ends of reading settings: a source that answers from two
 * maps keyed by control name, and a log that collects its lines. Tests change the public maps or
 * the separator before handing the source to a reader, then inspect the collected lines.
 */
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "heightfield/settings_log.h"

namespace heightfield::test_support {

// The window's fields as a table, starting from the texts and check states the window is stored with.
class TableSource : public settings::SettingsSource {
 public:
  TableSource() {
    for (int n = 1; n <= 4; ++n) {
      const std::string wave = std::to_string(n);
      texts["CenterX" + wave] = "0";
      texts["CenterY" + wave] = "0";
      texts["WaveLength" + wave] = "10";
      texts["Amplitude" + wave] = n == 1 ? "0.5" : "0";
      checks["Polarity" + wave] = false;
      texts["Cycles" + wave] = "1";
    }
    texts["TextureSize1"] = "512";
    texts["TotalGain1"] = "1";
    checks["AdjustScreen1"] = false;
    checks["Normalize1"] = false;
    checks["Tile1"] = false;
    texts["Frames1"] = "1";
    texts["RainDrops1"] = "0";
    texts["RainSeed1"] = "1";
    texts["RainRadius1"] = "48";
    texts["RainWaveLength1"] = "6";
    texts["RainRings1"] = "3";
    texts["RainLife1"] = "0.25";
    texts["RainAmplitude1"] = "1";
    texts["RainVariation1"] = "0.3";
    checks["RainOverlap1"] = true;
  }

  // Texts and check states live in separate maps, and at() throws std::out_of_range for a name
  // missing from the map asked, so a misspelt control cannot pass as an empty text.
  std::string FieldText(std::string_view name) const override { return texts.at(std::string(name)); }
  bool IsChecked(std::string_view name) const override { return checks.at(std::string(name)); }
  std::string DecimalSeparator() const override { return separator; }

  std::map<std::string, std::string> texts;
  std::map<std::string, bool> checks;
  std::string separator = ".";
};

class LineLog : public SettingsLog {
 public:
  // Stores a copy, since the viewed characters may not outlive the call.
  void AppendLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

}  // namespace heightfield::test_support
