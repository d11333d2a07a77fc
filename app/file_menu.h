#pragma once

#include <QList>
#include <QObject>

class QAction;
class QKeySequence;
class QMenu;
class QString;
class QToolButton;
class QWidget;
class ExportCommands;
class SettingsCommands;

// The File menu of the button above the wave pages: settings opened and saved, the shipped examples, the
// exports of the last Draw and the shaders that play its ripple map. Its shortcuts work wherever the focus
// is in the window. Every entry runs its command through the window's error handler.
class FileMenu : public QObject {
  Q_OBJECT

 public:
  FileMenu(QToolButton& button, QWidget& window, SettingsCommands& settings, ExportCommands& exports);

  // `editor` (a field, the log) claims some keys of the menu's shortcuts for editing (Ctrl+E moves to the
  // end of the line); in this window those keys belong to the menu.
  void KeepShortcutsFrom(QWidget& editor);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  template <class Command>
  void AddShortcutAction(QMenu& menu, const QString& text, const QKeySequence& shortcut, Command command);

  QWidget& window_;
  QList<QAction*> shortcutActions_;
};
