#pragma once

#include <string>

#include <QObject>
#include <QString>

class QFileDialog;
class QMenu;
class QPlainTextEdit;
class QPoint;
class QWidget;
class WindowFields;

// Settings in and out of the window's fields: opened from a settings file, a text holding a block copied
// from the log, a picture carrying its settings or one of the shipped examples; saved as a settings file;
// a file dropped anywhere on the window; and the log's "Use these settings". Opening fills every field and
// check box or none, and draws nothing. The commands throw on failure; the window runs them through its
// error handler.
class SettingsCommands : public QObject {
  Q_OBJECT

 public:
  // `window` is the parent of the dialogs and takes dropped files; `log` is the log panel.
  SettingsCommands(QWidget& window, WindowFields& fields, QPlainTextEdit& log);

  void OpenSettings();
  void OpenSettingsFile(const QString& fileName);
  // The example settings file `name` ("pond"), as Open settings... reads it.
  void OpenExample(const std::string& name);
  void SaveSettings();
  void SaveSettingsAs(const QString& fileName);

  // The log's context menu at `position` (in its viewport): its editing entries, and "Use these settings"
  // when the line there belongs to a complete settings block. The caller owns the menu.
  QMenu* CreateLogContextMenu(const QPoint& position);

  // `widget` takes dropped text of its own (a field, the log); a dropped file goes to the window instead.
  void TakeFileDropsFrom(QWidget& widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  WindowFields& fields_;
  QPlainTextEdit& log_;
  QFileDialog* openDialog_;
  QFileDialog* saveDialog_;
};
