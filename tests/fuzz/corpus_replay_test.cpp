// The fuzzers' corpus fed again through their entry points, built as the program is: every seed, and every
// input that once made a reader crash or misbehave, is taken or refused with the program's own error.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/settings_entries.h"

namespace {

const std::filesystem::path kCorpus = RIPPLESMITH_FUZZ_CORPUS;

std::vector<std::uint8_t> Bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(FuzzCorpusTest, EveryFolderIsAnEntrysAndEveryInputIsTakenOrRefusedCleanly) {
  for (const char* name : {"settings_file", "log_text", "png", "jpeg", "gif", "tiff", "exr"})
    EXPECT_TRUE(std::filesystem::is_directory(kCorpus / name)) << name << ": no corpus";
  for (const auto& folder : std::filesystem::directory_iterator(kCorpus)) {
    if (!folder.is_directory()) continue;
    const std::string name = folder.path().filename().string();
    SCOPED_TRACE(name);
    const auto entry = fuzzing::SettingsEntryNamed(name);
    ASSERT_TRUE(entry) << "a corpus folder no fuzzer reads";
    bool any = false;
    for (const auto& input : std::filesystem::directory_iterator(folder.path())) {
      any = true;
      SCOPED_TRACE(input.path().filename().string());
      const std::vector<std::uint8_t> bytes = Bytes(input.path());
      EXPECT_NO_THROW(fuzzing::Feed(*entry, bytes.data(), bytes.size()));
    }
    EXPECT_TRUE(any) << "a fuzzer without seeds";
  }
}

}  // namespace
