/*
 * Turns a string of description|pattern pairs into Qt name filters and builds the picture save
 * dialog's setup from them.
 */
#include "app/save_dialog.h"

#include <QFileDialog>

QString SavePictureFilter() {
  return QString::fromUtf8(
      "すべて (*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff)|*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff"
      "|GIF 画像 (*.gif)|*.gif"
      "|Portable Network Graphics (*.png)|*.png"
      "|JPEG イメージファイル (*.jpg)|*.jpg"
      "|JPEG イメージファイル (*.jpeg)|*.jpeg"
      "|ビットマップ (*.bmp)|*.bmp"
      "|TIFF 画像 (*.tif)|*.tif"
      "|TIFF 画像 (*.tiff)|*.tiff");
}

QStringList QtNameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  // Descriptions sit at even indexes with their patterns right after; a last description without a
  // pattern is dropped. The pair "TIFF|*.tif;*.tiff" becomes "TIFF (*.tif *.tiff)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return filters;
}

FileDialogSetup SavePictureDialogSetup() {
  FileDialogSetup setup;
  setup.mode = QFileDialog::AcceptSave;
  setup.nameFilters = QtNameFilters(SavePictureFilter());
  setup.defaultSuffix = QStringLiteral("jpg");
  setup.hidePatterns = true;
  return setup;
}
