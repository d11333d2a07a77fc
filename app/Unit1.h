#pragma once

#include <memory>

#include <QString>
#include <QWidget>

#include "heightfield/settings_io.h"
#include "heightfield/wave_settings.h"

namespace Ui {
class TForm1;
}
class QFileDialog;
class ImageView;

// The main window: the picture page on the left; the wave pages, the global fields, the command buttons
// and the log on the right. It owns the controls (laid out by Unit1.ui, never moved at run time), the wave
// settings and the save dialog.
class TForm1 : public QWidget, private heightfield::SettingsSource {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  const heightfield::WaveSettings& settings() const { return settings_; }

  // How much larger than stored the layout is drawn: the window font's height at this screen's resolution
  // over its height at the stored 96 pixels per inch. 1 on an ordinary screen.
  double LayoutScale() const;

  // Sizes the per-wave settings arrays; runs every time the window is shown.
  void FormShow();

  // Converts the fields into the settings and appends the settings record to the log.
  void ReadSettings();

  // The commands behind the Clear, Draw and Save buttons. They throw on failure; the buttons run them
  // through the window's one error handler.
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();

  // Save's second half, after the dialog: writes the picture to `fileName` in the format its extension
  // names.
  void SavePictureAs(const QString& fileName);

  QFileDialog* SavePictureDialog1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::string FieldText(std::string_view name) const override;
  bool IsChecked(std::string_view name) const override;
  std::string DecimalSeparator() const override;

  void ReadDecimalSeparator();
  void ScaleLayoutToFont();
  void SetUpSaveDialog();

  std::unique_ptr<Ui::TForm1> ui;
  ImageView* Image1 = nullptr;
  heightfield::WaveSettings settings_;
  QString decimalSeparator_;
  QString lastSaveName_;
};
