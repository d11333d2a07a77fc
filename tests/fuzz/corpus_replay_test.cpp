// The fuzzers' corpus fed again through their entry points, built as the program is: every seed, and every
// input that once made a reader crash or misbehave, is taken or refused with the program's own error, and
// every writer's case comes back from its file exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>

#include "fuzz/png_chunk_crcs.h"
#include "fuzz/round_trips.h"
#include "fuzz/settings_entries.h"
#include "picture/png/png_encoder.h"

namespace {

const std::filesystem::path kCorpus = RIPPLESMITH_FUZZ_CORPUS;

std::vector<std::uint8_t> Bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(FuzzCorpusTest, EveryFolderIsAFuzzersAndEveryInputIsTakenOrRefusedCleanly) {
  for (const char* name : {"settings_file", "log_text", "png", "jpeg", "gif", "tiff", "exr", "deflate_round_trip",
                           "png_round_trip", "animated_png_round_trip", "tiff_round_trip", "exr_round_trip",
                           "gif_round_trip", "animated_gif_round_trip", "bmp_round_trip", "raw16_round_trip"})
    EXPECT_TRUE(std::filesystem::is_directory(kCorpus / name)) << name << ": no corpus";
  for (const auto& folder : std::filesystem::directory_iterator(kCorpus)) {
    if (!folder.is_directory()) continue;
    const std::string name = folder.path().filename().string();
    SCOPED_TRACE(name);
    const auto entry = fuzzing::SettingsEntryNamed(name);
    const auto roundTrip = fuzzing::RoundTripNamed(name);
    ASSERT_TRUE(entry || roundTrip) << "a corpus folder no fuzzer reads";
    bool any = false;
    for (const auto& input : std::filesystem::directory_iterator(folder.path())) {
      any = true;
      SCOPED_TRACE(input.path().filename().string());
      const std::vector<std::uint8_t> bytes = Bytes(input.path());
      try {
        if (entry) fuzzing::Feed(*entry, bytes.data(), bytes.size());
        else fuzzing::Run(*roundTrip, bytes.data(), bytes.size());
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
    EXPECT_TRUE(any) << "a fuzzer without seeds";
  }
}

// The PNG fuzzer's mutator: a settings chunk changed after it was written reaches the reader once its CRC
// is mended, and a chunk cut short by the end of the input is left alone.
TEST(FuzzCorpusTest, MendedChunkCrcsLetAChangedSettingsChunkBeRead) {
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const std::uint8_t gray = 0;
    WritePng({1, 1, PngPixels::Gray8, [&](int, std::uint8_t* row) { *row = gray; }}, "size = 512", buffer);
  }
  const auto read = [](const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadPngSettingsText(buffer);
  };
  const qsizetype at = png.indexOf("512");
  ASSERT_GT(at, 0);
  png[at] = '9';
  EXPECT_EQ(read(png), std::nullopt);
  QByteArray cut = png.left(at + 2);
  fuzzing::MendPngChunkCrcs(reinterpret_cast<std::uint8_t*>(png.data()), static_cast<std::size_t>(png.size()));
  EXPECT_EQ(read(png), "size = 912");
  const QByteArray before = cut;
  fuzzing::MendPngChunkCrcs(reinterpret_cast<std::uint8_t*>(cut.data()), static_cast<std::size_t>(cut.size()));
  EXPECT_EQ(cut, before);
}

}  // namespace
