#pragma once

#include <QFileDialog>

#include "files/loop_files.h"

class QComboBox;
class QLineEdit;

// The dialog of "Render animation...": a save dialog for the loop of the last Draw, with how the frames
// are held (a numbered sequence, a flipbook, an animated file), what each frame is (the 8-bit picture in
// the format its name asks for, 16-bit or float heights, a normal map), the frame rate of an animated
// file and the normal map's strength.
class AnimationDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit AnimationDialog(QWidget* parent);

  LoopForm SelectedForm() const;
  // None: the 8-bit picture. Otherwise the first export kind of the chosen depth; the name's extension
  // picks among that depth's kinds (ResolveExportTarget).
  std::optional<FileFormat> SelectedKind() const;
  QString FramesPerSecondText() const;
  QString StrengthText() const;

  QComboBox* Form = nullptr;
  QComboBox* Depth = nullptr;
  QLineEdit* FramesPerSecond = nullptr;
  QLineEdit* Strength = nullptr;
};
