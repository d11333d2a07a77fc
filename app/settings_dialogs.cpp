/*
 * Describes the open and save dialogs for settings as FileDialogSetup values, which
 * SettingsCommands applies once, in its constructor.
 */
#include "app/settings_dialogs.h"

FileDialogSetup OpenSettingsDialogSetup() {
  FileDialogSetup setup;
  setup.title = QStringLiteral("Open settings");
  setup.mode = QFileDialog::AcceptOpen;
  // Combines the extensions of the three groups after it, so one added to a group belongs here
  // too; otherwise this entry leaves such files out.
  setup.nameFilters = {QStringLiteral("Settings, logs and pictures (*.toml *.txt *.log *.png *.jpg *.jpeg *.gif "
                                      "*.tif *.tiff *.exr)"),
                       QStringLiteral("Settings files (*.toml)"), QStringLiteral("Log texts (*.txt *.log)"),
                       QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.tif *.tiff *.exr)"),
                       QStringLiteral("All files (*)")};
  return setup;
}

FileDialogSetup SaveSettingsDialogSetup() {
  FileDialogSetup setup;
  setup.title = QStringLiteral("Save settings");
  setup.mode = QFileDialog::AcceptSave;
  setup.nameFilters = {QStringLiteral("Settings files (*.toml)"), QStringLiteral("All files (*)")};
  setup.defaultSuffix = QStringLiteral("toml");
  return setup;
}
