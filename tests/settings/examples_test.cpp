// The example settings files: compiled in byte for byte, each one read and converted without a fault, and
// none a loop that strobes.
#include "settings/examples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "heightfield/loop_motion.h"
#include "settings/read_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_texts.h"

namespace settings {
namespace {

const std::filesystem::path kFolder = RIPPLESMITH_EXAMPLES_FOLDER;

std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ExamplesTest, EveryFileOfTheFolderIsCompiledInAsItIs) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(kFolder))
    if (entry.path().extension() == ".toml") files.insert(entry.path().stem().string());
  std::set<std::string> compiled;
  for (const Example& example : Examples()) {
    compiled.insert(std::string(example.name));
    EXPECT_EQ(example.text, FileText(kFolder / (std::string(example.name) + ".toml"))) << example.name;
  }
  EXPECT_EQ(compiled, files);
  EXPECT_GE(files.size(), 5u);
}

TEST(ExamplesTest, EachReadsConvertsAndMovesSmoothly) {
  // Keys an example leaves out take their start-up values, as in any settings file.
  for (const Example& example : Examples()) {
    SCOPED_TRACE(std::string(example.name));
    const SettingsTexts texts = ReadSettingsFile(example.text, example.name);
    heightfield::WaveSettings settings;
    settings.SizeWaveArrays();
    heightfield::DiscardingLog log;
    ASSERT_NO_THROW(settings::ReadSettings(settings, TextsSettingsSource(texts, "."), log));
    EXPECT_EQ(heightfield::StrobeWarnings(settings, "."), std::vector<std::string>());
  }
}

TEST(ExamplesTest, FoundByNameWithOrWithoutExtensionAndTitledForMenus) {
  ASSERT_NE(FindExample("rain"), nullptr);
  EXPECT_EQ(FindExample("rain.toml"), FindExample("rain"));
  EXPECT_EQ(FindExample("hail"), nullptr);
  EXPECT_EQ(FindExample(""), nullptr);
  EXPECT_EQ(ExampleTitle("water-tile"), "Water Tile");
  EXPECT_EQ(ExampleTitle("pond"), "Pond");
}

}  // namespace
}  // namespace settings
