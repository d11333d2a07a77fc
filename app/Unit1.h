#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QWidget>

#include "files/height_export.h"
#include "files/loop_files.h"
#include "heightfield/wave_settings.h"

namespace Ui {
class TForm1;
}
class QFileDialog;
class QMenu;
class QToolButton;
class ExportCommands;
class ExportDialog;
class FileMenu;
class LocaleSeparator;
class PictureCommands;
class PictureOrigin;
class PreviewPage;
class SettingsCommands;
class WindowFields;

// The main window: the picture page on the left; the wave pages, the global fields, the command buttons
// and the log on the right. It owns the controls (laid out by Unit1.ui, never moved at run time) and wires
// them to the objects that do the work: the picture commands (Clear, Draw, Save), the export commands, the
// settings commands and the File menu, which share what the picture was drawn from, and the Preview page.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  const heightfield::WaveSettings& settings() const;

  // How much larger than stored the layout is drawn (LayoutScale in window_layout.h).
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

  QFileDialog* SavePictureDialog1 = nullptr;

  // The commands' second halves, after their dialogs, for whoever has the answers already (the tests). They
  // throw as the commands do. See PictureCommands, SettingsCommands and ExportCommands.
  void SavePictureAs(const QString& fileName);
  void OpenSettingsFile(const QString& fileName);
  void Export();
  void ExportAs(const QString& typedName, FileFormat selected, const QString& strengthText);
  void RenderAnimationAs(const QString& typedName, LoopForm form, std::optional<FileFormat> kind,
                         const QString& framesPerSecondText, const QString& strengthText);
  // The log panel's context menu at `position` (in its viewport); the caller owns the menu.
  QMenu* CreateLogContextMenu(const QPoint& position);

  QToolButton* MenuButton = nullptr;
  ExportDialog* ExportDialog1 = nullptr;
  // The Preview page beside "Image1".
  PreviewPage* Preview = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::unique_ptr<Ui::TForm1> ui;
  std::unique_ptr<LocaleSeparator> separator_;
  std::unique_ptr<WindowFields> fields_;
  std::unique_ptr<PictureOrigin> origin_;
  std::unique_ptr<PictureCommands> picture_;
  std::unique_ptr<ExportCommands> exports_;
  std::unique_ptr<SettingsCommands> settingsCommands_;
  std::unique_ptr<FileMenu> fileMenu_;
};
