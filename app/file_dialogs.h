#pragma once

#include <optional>

#include <QFileDialog>
#include <QString>
#include <QStringList>

// What sets one file dialog of the window apart from the others. Everything else they share: Qt's own
// dialog (it looks and behaves the same everywhere, and the tests can drive it), resizable, and when saving
// any name may be typed, with a prompt before an existing file is replaced.
struct FileDialogSetup {
  // Empty: Qt's own caption for the mode ("Save As", "Open").
  QString title;
  // Opening takes an existing file; saving takes any name.
  QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
  // "description (pattern pattern ...)", listed in this order, the first selected.
  QStringList nameFilters;
  // Added to a name typed without a suffix; empty: nothing is added.
  QString defaultSuffix;
  // The list of file types shows each description alone, without its patterns.
  bool hidePatterns = false;
};

void SetUpFileDialog(QFileDialog& dialog, const FileDialogSetup& setup);

// Shows `dialog` modally, opened on `startName` unless that is empty: the file chosen, or nothing when the
// user cancelled.
std::optional<QString> ChooseFile(QFileDialog& dialog, const QString& startName = QString());
