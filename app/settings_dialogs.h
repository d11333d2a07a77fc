#pragma once

class QFileDialog;

// The dialog of "Open settings...": settings files, texts holding a block copied from the log, and pictures
// carrying their settings.
void ConfigureOpenSettingsDialog(QFileDialog& dialog);

// The dialog of "Save settings...": a settings file, ".toml" added when the name has no suffix, a prompt
// before an existing file is replaced.
void ConfigureSaveSettingsDialog(QFileDialog& dialog);
