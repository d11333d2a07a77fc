/*
 * Fills the drop-down menu of a tool button and ties its entries to commands run through
 * RunCommand with the window. Entries that have a shortcut go through AddShortcutAction, which
 * also records them in shortcutActions_; the entries of the two submenus are connected directly.
 * eventFilter compares the keys typed in an editor with that record, so a shortcut is kept from an
 * editor only once KeepShortcutsFrom was called for it.
 */
#include "app/file_menu.h"

#include <string>
#include <utility>

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QToolButton>

#include "app/command_errors.h"
#include "app/export_commands.h"
#include "app/settings_commands.h"
#include "heightfield/ripple_shader.h"
#include "settings/examples.h"

FileMenu::FileMenu(QToolButton& button, QWidget& window, SettingsCommands& settings, ExportCommands& exports)
    : window_(window) {
  // Owned by the button, since setMenu below does not take ownership. The commands are captured by
  // reference, so both command objects must outlive the menu's entries.
  auto* menu = new QMenu(&button);
  AddShortcutAction(*menu, QStringLiteral("Open settings..."), QKeySequence(Qt::CTRL | Qt::Key_O),
                    [&settings] { settings.OpenSettings(); });
  AddShortcutAction(*menu, QStringLiteral("Save settings..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                    [&settings] { settings.SaveSettings(); });
  // The settings shipped with the program, to start from something that shows what it is for.
  QMenu* examples = menu->addMenu(QStringLiteral("Examples"));
  examples->setObjectName(QStringLiteral("ExamplesMenu"));
  for (const settings::Example& example : settings::Examples()) {
    // Copied into the entry's handler, which runs after this loop's variable is gone.
    const std::string name(example.name);
    QAction* action = examples->addAction(QString::fromStdString(settings::ExampleTitle(name)));
    connect(action, &QAction::triggered, this,
            [this, &settings, name] { RunCommand(&window_, [&settings, &name] { settings.OpenExample(name); }); });
  }
  menu->addSeparator();
  AddShortcutAction(*menu, QStringLiteral("Export..."), QKeySequence(Qt::CTRL | Qt::Key_E),
                    [&exports] { exports.Export(); });
  AddShortcutAction(*menu, QStringLiteral("Render animation..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
                    [&exports] { exports.RenderAnimation(); });
  // The shader that plays the ripple map Export writes, for pasting into an engine.
  QMenu* shaders = menu->addMenu(QStringLiteral("Copy shader"));
  shaders->setObjectName(QStringLiteral("CopyShaderMenu"));
  // The first element spells out std::pair, which fixes the element type for the plain braces
  // after it.
  for (const auto& [language, title] : {std::pair{heightfield::ShaderLanguage::Glsl, "GLSL"},
                                        {heightfield::ShaderLanguage::Hlsl, "HLSL"},
                                        {heightfield::ShaderLanguage::Godot, "Godot 3"}}) {
    QAction* action = shaders->addAction(QString::fromLatin1(title));
    connect(action, &QAction::triggered, this, [this, &exports, language = language] {
      RunCommand(&window_, [&exports, language] { exports.CopyShader(language); });
    });
  }
  button.setMenu(menu);
}

template <class Command>
void FileMenu::AddShortcutAction(QMenu& menu, const QString& text, const QKeySequence& shortcut, Command command) {
  QAction* action = menu.addAction(text);
  action->setShortcut(shortcut);
  action->setShortcutContext(Qt::WindowShortcut);
  window_.addAction(action);  // the shortcut works wherever the focus is in the window
  connect(action, &QAction::triggered, this, [this, command] { RunCommand(&window_, command); });
  shortcutActions_ << action;
}

void FileMenu::KeepShortcutsFrom(QWidget& editor) { editor.installEventFilter(this); }

bool FileMenu::eventFilter(QObject* watched, QEvent* event) {
  // Qt offers a key to the focused widget as ShortcutOverride before it looks for a shortcut;
  // accepting it there turns it into ordinary typing. Ctrl+E equals the shortcut of Export, so the
  // offer stops here and Export fires; Ctrl+C equals none of them and goes on to the editor.
  if (event->type() == QEvent::ShortcutOverride) {
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    for (const QAction* action : shortcutActions_) {
      if (action->shortcut() == pressed) {
        event->ignore();  // not taken by the editor: the window's shortcut fires
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}
