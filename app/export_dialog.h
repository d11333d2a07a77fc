#pragma once

#include <QFileDialog>

#include "picture/height_export.h"

class QLineEdit;

// The dialog of "Export...": a save dialog listing the export kinds (16-bit PNG, TIFF and RAW, float TIFF,
// OpenEXR, normal maps in both conventions), with the normal map's strength beside them, enabled for the
// normal maps. The suffix added to a name without one follows the chosen kind.
class ExportDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit ExportDialog(QWidget* parent);

  ExportKind SelectedKind() const;
  // The strength field's text, as typed.
  QString StrengthText() const;

  QLineEdit* Strength = nullptr;

 public slots:
  void accept() override;

 private:
  void FollowKind(const QString& filter);
};
