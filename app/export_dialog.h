#pragma once

#include <QFileDialog>

#include <optional>

#include "files/height_export.h"
#include "files/ripple_map_files.h"

class QLineEdit;

// The dialog of "Export...": a save dialog listing the export kinds (16-bit PNG, TIFF and RAW, float TIFF,
// OpenEXR, normal maps in both conventions), with the normal map's strength beside them, enabled for the
// normal maps, then the rain's ripple map at each depth. The suffix added to a name without one follows the
// chosen kind.
class ExportDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit ExportDialog(QWidget* parent);

  // The height export chosen; the first one while a ripple map is chosen.
  FileFormat SelectedKind() const;
  // The ripple map chosen; nothing while a height export is.
  std::optional<RippleMapFile> SelectedMapFile() const;
  // The strength field's text, as typed.
  QString StrengthText() const;

  QLineEdit* Strength = nullptr;

 public slots:
  void accept() override;

 private:
  void FollowKind(const QString& filter);
};
