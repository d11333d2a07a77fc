#pragma once

#include "app/file_dialogs.h"

// The dialog of "Open settings...": settings files, texts holding a block copied from the log, and pictures
// carrying their settings.
FileDialogSetup OpenSettingsDialogSetup();

// The dialog of "Save settings...": a settings file, ".toml" added when the name has no suffix.
FileDialogSetup SaveSettingsDialogSetup();
