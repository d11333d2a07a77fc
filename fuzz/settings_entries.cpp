/*
 * Feeds raw bytes to one of the program's ways of reading settings and renders what comes out.
 * Feed has TextsOf fetch the settings texts from a settings file, a log or a picture, as the entry
 * says, and hands them to Render, which reads them into WaveSettings and draws two tiny frames.
 * Input that yields no texts ends there.
 */
#include "fuzz/settings_entries.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <QBuffer>
#include <QByteArray>

#include "files/settings_files.h"
#include "heightfield/gray_picture.h"
#include "heightfield/height_map.h"
#include "heightfield/render.h"
#include "heightfield/wave_settings.h"
#include "numbers/conversion_error.h"
#include "numbers/floating_point_faults.h"
#include "picture/file_formats.h"
#include "settings/log_block.h"
#include "settings/read_settings.h"
#include "settings/settings_error.h"
#include "settings/settings_file.h"
#include "settings/settings_texts.h"

namespace fuzzing {
namespace {

// Drops the log lines that reading and rendering give, so that a long fuzzing run is not slowed or
// flooded by them.
struct QuietLog : heightfield::SettingsLog {
  void AppendLine(std::string_view) override {}
};

constexpr std::array<std::pair<std::string_view, SettingsEntry>, 7> kEntries{{
    {"settings_file", SettingsEntry::SettingsFile},
    {"log_text", SettingsEntry::LogText},
    {"png", SettingsEntry::Png},
    {"jpeg", SettingsEntry::Jpeg},
    {"gif", SettingsEntry::Gif},
    {"tiff", SettingsEntry::Tiff},
    {"exr", SettingsEntry::Exr},
}};

// Gives nullopt for the two entries that are plain text. There is no default case, so compilers
// that warn of unhandled enumerators point here when an entry is added.
std::optional<FileFormat> FormatOf(SettingsEntry entry) {
  switch (entry) {
    case SettingsEntry::Png: return FileFormat::Png;
    case SettingsEntry::Jpeg: return FileFormat::Jpeg;
    case SettingsEntry::Gif: return FileFormat::Gif;
    case SettingsEntry::Tiff: return FileFormat::Tiff;
    case SettingsEntry::Exr: return FileFormat::Exr;
    case SettingsEntry::SettingsFile:
    case SettingsEntry::LogText: break;
  }
  return std::nullopt;
}

// Gives nullopt when there is nothing to render. The two text entries return from the switch; only
// pictures go on to the buffer.
std::optional<settings::SettingsTexts> TextsOf(SettingsEntry entry, const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  switch (entry) {
    case SettingsEntry::SettingsFile: return settings::ReadSettingsFile(text, "fuzz.toml");
    case SettingsEntry::LogText: return settings::FindLastLogBlock(text);
    default: break;
  }
  // A picture of another format is the other entry's to take.
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // fromRawData does not copy, so bytes refers to the caller's data, which must stay unchanged
  // while the buffer is read.
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  if (FormatOfContents(buffer) != FormatOf(entry)) return std::nullopt;
  return ReadSettingsFrom(buffer, QStringLiteral("fuzz"));
}

// The settings as ReadSettings makes them of the texts, then the first and the last frame of the loop, gray
// and as floats, on a picture of at most 4 x 4 pixels.
void Render(const settings::SettingsTexts& texts) {
  heightfield::WaveSettings settings;
  settings.SizeWaveArrays();
  QuietLog log;
  settings::ReadSettings(settings, settings::TextsSettingsSource(texts, "."), log);
  // Done after ReadSettings, so the texts cannot raise the sides again: 512 becomes 4, while 3
  // stays 3. This bounds the work of a frame whatever size was asked for.
  for (int& side : settings.xTextureSize) side = std::min(side, 4);
  heightfield::GrayPicture picture;
  heightfield::RenderFrame(settings, 0, picture, log, ".");
  heightfield::HeightMap<float> heights;
  // Frames count from 0, so this is the last one; with a single frame it is frame 0 again, now as
  // floats.
  heightfield::RenderFrame(settings, settings.xFrames - 1, heights, log, ".");
}

}  // namespace

std::optional<SettingsEntry> SettingsEntryNamed(std::string_view name) {
  for (const auto& [entryName, entry] : kEntries)
    if (entryName == name) return entry;
  return std::nullopt;
}

// The three exceptions caught below are the accepted ways to refuse bad settings, and Feed returns
// normally after them. Any other exception passes to the caller; the libFuzzer target does not
// catch it, so it ends the process and counts as a finding.
void Feed(SettingsEntry entry, const std::uint8_t* data, std::size_t size) {
  try {
    const std::optional<settings::SettingsTexts> texts = TextsOf(entry, data, size);
    if (texts) Render(*texts);
  } catch (const settings::SettingsError&) {
  } catch (const numbers::ConversionError&) {
  } catch (const numbers::FloatingPointError&) {
  }
}

}  // namespace fuzzing
