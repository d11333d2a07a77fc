/*
 * Reads settings out of pictures and text files, finds shipped examples by name, and writes
 * settings files. ReadSettingsFrom looks at the content, not the name, to tell a picture from
 * text; both kinds end in settings::ReadSettingsText. ReadSettingsOrExample tries an existing file
 * first, then the examples.
 */
#include "files/settings_files.h"

#include <string>

#include <QFile>
#include <QFileInfo>

#include "files/atomic_file.h"
#include "picture/device_write.h"
#include "picture/file_formats.h"
#include "settings/examples.h"
#include "settings/settings_error.h"
#include "settings/settings_file.h"
#include "settings/settings_text.h"

namespace {

// A settings file or a log excerpt is a few kilobytes; anything this large was opened by mistake, and is
// refused before it fills the memory.
constexpr qint64 kLargestTextSource = qint64{16} << 20;

std::string Quoted(const QString& fileName) { return "\"" + fileName.toStdString() + "\""; }

}  // namespace

settings::SettingsTexts ReadSettingsFrom(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw settings::SettingsError("Cannot open file " + Quoted(fileName) + ": " + file.errorString().toStdString());
  return ReadSettingsFrom(file, fileName);
}

settings::SettingsTexts ReadSettingsFrom(QIODevice& device, const QString& fileName) {
  const std::string name = fileName.toStdString();
  if (const std::optional<FileFormat> format = FormatOfContents(device)) {
    std::optional<std::string> text;
    try {
      // The format's own reader may throw other kinds of exception; they are turned into a
      // SettingsError so callers have one type to catch and a message with the file's name.
      text = RowOf(*format).readSettingsText(device);
    } catch (const std::exception& error) {
      throw settings::SettingsError("Cannot read the settings of " + Quoted(fileName) + ": " + error.what());
    }
    if (!text) throw settings::SettingsError(Quoted(fileName) + " is a picture that carries no settings");
    return settings::ReadSettingsText(*text, name);
  }
  // Tested before readAll, which would load everything; exactly 16777216 bytes still pass.
  if (device.size() > kLargestTextSource)
    throw settings::SettingsError(Quoted(fileName) + " is too large to be a settings file");
  const QByteArray content = device.readAll();
  // readAll has no way to report a failure, so a file device is asked afterwards; other devices
  // give a null cast and skip the test.
  if (const auto* file = qobject_cast<QFileDevice*>(&device); file && file->error() != QFileDevice::NoError)
    throw settings::SettingsError("Cannot read file " + Quoted(fileName) + ": " + file->errorString().toStdString());
  return settings::ReadSettingsText(std::string_view(content.constData(), static_cast<std::size_t>(content.size())), name);
}

settings::SettingsTexts ReadSettingsOrExample(const QString& name) {
  if (QFileInfo::exists(name)) return ReadSettingsFrom(name);
  QString exampleName = name;
  // 9 is the length of "examples/", so "examples/rain.toml" is looked up as "rain.toml".
  if (exampleName.startsWith(QLatin1String("examples/"))) exampleName.remove(0, 9);
  if (const settings::Example* example = settings::FindExample(exampleName.toStdString()))
    return settings::ReadSettingsFile(example->text, "examples/" + std::string(example->name) + ".toml");
  try {
    // Tried again although the file was not found, to get the usual message for a file that cannot
    // be opened, which is then extended with the examples' names.
    return ReadSettingsFrom(name);
  } catch (const settings::SettingsError& error) {
    std::string names;
    for (const settings::Example& example : settings::Examples())
      names += (names.empty() ? "" : ", ") + std::string(example.name);
    throw settings::SettingsError(std::string(error.what()) + " (nor is it an example: " + names + ")");
  }
}

void WriteSettingsTo(const settings::SettingsTexts& texts, const QString& fileName) {
  // The text is complete before the file is created, so a failure here leaves the target alone.
  const std::string content = settings::WriteSettingsFile(texts);
  AtomicFile file(fileName);
  file.WriteWith([&](QIODevice& device) { WriteAll(device, content.data(), static_cast<qint64>(content.size())); });
  file.Commit();
}
