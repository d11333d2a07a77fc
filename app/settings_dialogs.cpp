#include "app/settings_dialogs.h"

#include <QFileDialog>

void ConfigureOpenSettingsDialog(QFileDialog& dialog) {
  dialog.setWindowTitle(QStringLiteral("Open settings"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setSizeGripEnabled(true);
  dialog.setNameFilters({QStringLiteral("Settings, logs and pictures (*.toml *.txt *.log *.png *.jpg *.jpeg *.gif "
                                        "*.tif *.tiff *.exr)"),
                         QStringLiteral("Settings files (*.toml)"), QStringLiteral("Log texts (*.txt *.log)"),
                         QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.tif *.tiff *.exr)"),
                         QStringLiteral("All files (*)")});
}

void ConfigureSaveSettingsDialog(QFileDialog& dialog) {
  dialog.setWindowTitle(QStringLiteral("Save settings"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setDefaultSuffix(QStringLiteral("toml"));
  dialog.setSizeGripEnabled(true);
  dialog.setNameFilters({QStringLiteral("Settings files (*.toml)"), QStringLiteral("All files (*)")});
}
