#include "app/file_dialogs.h"

void SetUpFileDialog(QFileDialog& dialog, const FileDialogSetup& setup) {
  // Before the mode: Qt puts its own caption on a dialog that has none when the mode is set.
  if (!setup.title.isEmpty()) dialog.setWindowTitle(setup.title);
  dialog.setAcceptMode(setup.mode);
  dialog.setFileMode(setup.mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // Before the filters: it decides the text the list shows for each.
  dialog.setOption(QFileDialog::HideNameFilterDetails, setup.hidePatterns);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  if (!setup.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(setup.defaultSuffix);
  dialog.setSizeGripEnabled(true);
  dialog.setNameFilters(setup.nameFilters);
  if (!setup.nameFilters.isEmpty()) dialog.selectNameFilter(setup.nameFilters.front());
}

std::optional<QString> ChooseFile(QFileDialog& dialog, const QString& startName) {
  if (!startName.isEmpty()) dialog.selectFile(startName);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.front();
}
