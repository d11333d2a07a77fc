#include "settings/log_block.h"

#include <cstddef>
#include <string>
#include <vector>

namespace settings {
namespace {

constexpr std::string_view kHeading = "<<< Settings >>>";
constexpr std::string_view kEnd = "-------------------";
constexpr std::size_t kBlockLines = 31;  // without the lines of loops, tiles and rain, which are there only when in use
// With them: Tile, Frames and the four waves' Cycles; the rain's heading, eight settings and "Overlap : False".
constexpr int kMostBlockLines = 31 + 6 + 10;

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Reads the block whose heading is lines[first]; false when a line is not the block's.
class BlockReader {
 public:
  BlockReader(const std::vector<std::string_view>& lines, std::size_t first) : lines_(lines), next_(first) {}

  bool Exactly(std::string_view expected) { return Next() == expected; }

  bool Value(std::string_view label, std::string& value) {
    const std::string_view line = Next();
    if (!line.starts_with(label)) return false;
    value.assign(line.substr(label.size()));
    return true;
  }

  // A line that is there only when its input differs from the start: read when the next line has the
  // label, otherwise nothing is taken and `value` keeps its start-up text.
  bool OptionalValue(std::string_view label, std::string& value) {
    if (!Peek().starts_with(label)) return true;
    return Value(label, value);
  }

  // A check box's line that is there only when it is not at its start-up state: `line` sets `value` to
  // `state` when it is the next line, and otherwise nothing is taken.
  bool OptionalState(std::string_view line, bool state, bool& value) {
    if (Peek() != line) return true;
    ++next_;
    value = state;
    return true;
  }

  // A heading that is there only for inputs in use: true, and taken, when it is the next line.
  bool OptionalHeading(std::string_view line) {
    if (Peek() != line) return false;
    ++next_;
    return true;
  }

  bool Check(std::string_view label, bool& value) {
    const std::string_view line = Next();
    if (!line.starts_with(label)) return false;
    const std::string_view state = line.substr(label.size());
    if (state != "True" && state != "False") return false;
    value = state == "True";
    return true;
  }

 private:
  std::string_view Next() { return next_ < lines_.size() ? lines_[next_++] : std::string_view(); }
  std::string_view Peek() const { return next_ < lines_.size() ? lines_[next_] : std::string_view(); }

  const std::vector<std::string_view>& lines_;
  std::size_t next_;
};

std::optional<SettingsTexts> ReadBlock(const std::vector<std::string_view>& lines, std::size_t first) {
  if (lines.size() - first < kBlockLines) return std::nullopt;
  BlockReader block(lines, first);
  SettingsTexts texts = SettingsTexts::StartUp();
  std::string sizeY;
  if (!block.Exactly(kHeading) || !block.Value("TextureSizeX : ", texts.size) ||
      !block.Value("TextureSizeY : ", sizeY) || sizeY != texts.size ||
      !block.Check("Adjust Screen : ", texts.adjustScreen) || !block.Value("Gain : ", texts.gain) ||
      !block.Check("Normalize : ", texts.normalize) || !block.OptionalState("Tile : True", true, texts.tile) ||
      !block.OptionalValue("Frames : ", texts.frames)) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < texts.waves.size(); ++i) {
    WaveTexts& wave = texts.waves[i];
    if (!block.Exactly("<<<Wave " + std::to_string(i) + ">>>") || !block.Value("Xo : ", wave.centerX) ||
        !block.Value("Yo : ", wave.centerY) || !block.Value("WaveLength : ", wave.waveLength) ||
        !block.Value("Amplitude  : ", wave.amplitude) || !block.Check("Polarity : ", wave.polarity) ||
        !block.OptionalValue("Cycles : ", wave.cycles)) {
      return std::nullopt;
    }
  }
  // The rain's lines, there only while it was in use: all nine or none, and "Overlap : False" after them
  // when drops were kept apart (a block without it, as every block before the setting, reads as on).
  if (block.OptionalHeading("<<<Rain>>>")) {
    RainTexts& rain = texts.rain;
    if (!block.Value("Drops : ", rain.drops) || !block.Value("Seed : ", rain.seed) ||
        !block.Value("Radius : ", rain.radius) || !block.Value("WaveLength : ", rain.waveLength) ||
        !block.Value("Rings : ", rain.rings) || !block.Value("Life : ", rain.life) ||
        !block.Value("Amplitude : ", rain.amplitude) || !block.Value("Variation : ", rain.variation) ||
        !block.OptionalState("Overlap : False", false, rain.overlap)) {
      return std::nullopt;
    }
  }
  if (!block.Exactly(kEnd)) return std::nullopt;
  return texts;
}

}  // namespace

std::optional<SettingsTexts> FindLastLogBlock(std::string_view text) {
  const std::vector<std::string_view> lines = Lines(text);
  for (std::size_t first = lines.size(); first-- > 0;) {
    if (lines[first] != kHeading) continue;
    if (auto texts = ReadBlock(lines, first)) return texts;
  }
  return std::nullopt;
}

bool HasLogBlockHeading(std::string_view text) {
  for (const std::string_view line : Lines(text))
    if (line == kHeading) return true;
  return false;
}

std::optional<SettingsTexts> LogBlockAround(const std::function<std::string(int)>& lineAt, int line) {
  for (int start = line; start >= 0 && start >= line - kMostBlockLines; --start) {
    if (lineAt(start) != kHeading) continue;
    std::string text;
    for (int k = start; k < start + kMostBlockLines; ++k) text += lineAt(k) + '\n';
    return FindLastLogBlock(text);
  }
  return std::nullopt;
}

}  // namespace settings
