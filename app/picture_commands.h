#pragma once

#include <QString>

#include "heightfield/wave_settings.h"

class QFileDialog;
class QPlainTextEdit;
class QWidget;
class ImageView;
class PictureOrigin;
class WindowFields;

// The commands behind the Clear, Draw and Save buttons, with the settings the fields were last read into.
// Clear and Draw read the fields, log the settings and paint "Image1"; Save writes its picture. They throw
// on failure, leaving in place whatever they did so far; the window runs them through its error handler.
class PictureCommands {
 public:
  // `window` is the parent of the Save dialog and of the progress dialogs; `log` is the log panel.
  PictureCommands(QWidget& window, ImageView& image, QPlainTextEdit& log, const WindowFields& fields,
                  PictureOrigin& origin);

  const heightfield::WaveSettings& Settings() const { return settings_; }
  // Sizes the per-wave settings arrays.
  void SizeWaveArrays() { settings_.SizeWaveArrays(); }
  // Converts the fields into the settings and appends the settings record to the log.
  void ReadSettings();

  void Clear();
  void Draw();
  // Asks for a name, opening on the one last saved to, and writes the picture there.
  void Save();
  // Save's second half: writes the picture to `fileName` in the format its extension names.
  void SaveAs(const QString& fileName);

  QFileDialog* SaveDialog() const { return saveDialog_; }

 private:
  QWidget& window_;
  ImageView& image_;
  QPlainTextEdit& log_;
  const WindowFields& fields_;
  PictureOrigin& origin_;
  heightfield::WaveSettings settings_;
  QFileDialog* saveDialog_;
  QString lastSaveName_;
};
