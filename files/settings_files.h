#pragma once

#include <QIODevice>
#include <QString>

#include "settings/settings_texts.h"

// The settings a file holds, whatever kind of source it is: a settings file, a text holding a block copied
// from the log, or a picture we wrote, which carries its settings inside. Throws settings::SettingsError
// whose message names the file (and, for a settings file, the line and key).
settings::SettingsTexts ReadSettingsFrom(const QString& fileName);

// The same, or, where no file `name` exists, the example it names, shipped with the program: "rain",
// "rain.toml" or "examples/rain.toml" (settings/examples.h), so that the examples open from any folder.
// The message for a name that is neither lists the examples.
settings::SettingsTexts ReadSettingsOrExample(const QString& name);

// The same from a device open for reading, whose content is the file `fileName` names (for the messages).
settings::SettingsTexts ReadSettingsFrom(QIODevice& device, const QString& fileName);

// Writes `texts` as a settings file; the file is replaced only once all of it is written.
// Throws PictureFileError ("Cannot create file ...", "Cannot write file ...").
void WriteSettingsTo(const settings::SettingsTexts& texts, const QString& fileName);
