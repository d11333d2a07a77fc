#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <QWidget>

#include "files/height_export.h"
#include "files/loop_files.h"
#include "files/ripple_map_files.h"
#include "heightfield/ripple_shader.h"
#include "heightfield/settings_log.h"
#include "heightfield/wave_settings.h"
#include "settings/settings_texts.h"

namespace Ui {
class TForm1;
}
class QAction;
class QFileDialog;
class QMenu;
class QToolButton;
class ImageView;
class ExportDialog;
class AnimationDialog;
class PreviewPage;

// The main window: the picture page on the left; the wave pages, the global fields, the command buttons
// and the log on the right. It owns the controls (laid out by Unit1.ui, never moved at run time), the wave
// settings and the save dialog.
class TForm1 : public QWidget, private settings::SettingsSource {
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

  // Beyond the three commands: settings files in and out, through the menu button above the wave pages.
  // Opening fills the fields and check boxes from a settings file, a text holding a log block, or a
  // picture carrying its settings, all or nothing, and draws nothing. They throw on failure, as the
  // commands do; the menu runs them through the window's error handler.
  void OpenSettings();
  void OpenSettingsFile(const QString& fileName);
  // Fills the fields from the example settings file `name` ("pond"), as Open settings... does.
  void OpenExample(const std::string& name);
  void SaveSettings();
  void SaveSettingsAs(const QString& fileName);

  // Export: the height field of the last completed Draw that the picture still shows, rendered again at
  // full precision from that Draw's settings, as 16-bit or float heights or a normal map. Nothing to export
  // at start, after a Clear and after a Draw that failed.
  // ExportAs writes the kind the typed name asks for, or refuses the name (ResolveExportTarget).
  void Export();
  void ExportAs(const QString& typedName, ExportKind selected, const QString& strengthText);
  double ReadStrength(const QString& strengthText) const;
  // The rain's ripple map of the same Draw, as ripplesmith-render --ripple-map writes it for that Draw's
  // settings (the same bytes), to the name the Export dialog took (RippleMapExportName).
  void ExportRippleMapAs(const QString& typedName, RippleMapFile file);

  // The shader that plays that ripple map, in `language`, onto the clipboard: made from the same Draw's
  // settings as the map it plays, so the two always belong together.
  void CopyShader(heightfield::ShaderLanguage language);

  // Render animation: the loop of the last completed Draw (its Frames, Cycles and Tile), as a numbered
  // sequence, a flipbook or an animated file of any kind the command line writes, with the same bytes.
  // A sequence's name without a run of "#" gets "_####" before its extension.
  void RenderAnimation();
  void RenderAnimationAs(const QString& typedName, LoopForm form, std::optional<ExportKind> kind,
                         const QString& framesPerSecondText, const QString& strengthText);

  // The log panel's context menu at `position` (in its viewport): its editing entries, and "Use these
  // settings" when the line there belongs to a complete settings block. The caller owns the menu.
  QMenu* CreateLogContextMenu(const QPoint& position);

  QToolButton* MenuButton = nullptr;
  QFileDialog* OpenSettingsDialog = nullptr;
  QFileDialog* SaveSettingsDialog = nullptr;
  ExportDialog* ExportDialog1 = nullptr;
  // The Preview page beside "Image1".
  PreviewPage* Preview = nullptr;
  AnimationDialog* AnimationDialog1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::string FieldText(std::string_view name) const override;
  bool IsChecked(std::string_view name) const override;
  std::string DecimalSeparator() const override;

  void ReadDecimalSeparator();
  void ScaleLayoutToFont();
  void AddLoopAndTileControls();
  void AddRainPage();
  void AddPreviewPage();
  void SetUpMenuButton();
  void AcceptFileDrops();
  QAction* AddMenuAction(QMenu* menu, const QString& text, const QKeySequence& shortcut, void (TForm1::*command)());

  std::unique_ptr<Ui::TForm1> ui;
  ImageView* Image1 = nullptr;
  heightfield::WaveSettings settings_;
  QString decimalSeparator_;
  QString lastSaveName_;
  // The inputs of the Draw that made the picture, saved inside the picture's file; none after a Clear.
  std::optional<settings::SettingsTexts> pictureSettings_;
  // The settings of the last Draw that completed, while the picture still shows it: what Export renders.
  struct DrawnSettings {
    heightfield::WaveSettings settings;
    settings::SettingsTexts texts;
  };
  std::optional<DrawnSettings> exportable_;
};
