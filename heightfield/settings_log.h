#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace heightfield {

// The log panel: lines are only ever appended at its end. Lines are UTF-8.
class SettingsLog {
 public:
  virtual ~SettingsLog() = default;
  virtual void AppendLine(std::string_view line) = 0;
};

// A log that drops every line: for work whose record nobody reads (a preview, the frames after a loop's
// first).
class DiscardingLog : public SettingsLog {
 public:
  void AppendLine(std::string_view) override {}
};

// A log that keeps its lines, to be shown once the work is over or compared.
class BufferedLog : public SettingsLog {
 public:
  void AppendLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

}  // namespace heightfield
