/*
 * Moves settings between the window's fields and files, examples, drops and the log. Each way in
 * ends in fields_.Show with finished texts, and saving starts from fields_.Texts. The dialog
 * commands and file drops both lead to the functions that take a file name; drops arrive through
 * an event filter on the window and on the widgets given to TakeFileDropsFrom.
 */
#include "app/settings_commands.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include <QAction>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>

#include "app/command_errors.h"
#include "app/file_dialogs.h"
#include "app/settings_dialogs.h"
#include "app/window_fields.h"
#include "files/settings_files.h"
#include "settings/examples.h"
#include "settings/log_block.h"
#include "settings/settings_file.h"

namespace {

// The one local file a drag carries, if it carries exactly one.
std::optional<QString> DraggedFile(const QMimeData* data) {
  // The order of the tests matters: the data may be null, and front() needs a list that is not
  // empty. Two files or a web link give nullopt.
  if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile()) return std::nullopt;
  return data->urls().front().toLocalFile();
}

// The settings block of the log that line `line` belongs to.
std::optional<settings::SettingsTexts> LogBlockAround(const QPlainTextEdit& log, int line) {
  const QTextDocument* document = log.document();
  // A line number outside the document finds an invalid block, whose text is empty.
  return settings::LogBlockAround([document](int k) { return document->findBlockByNumber(k).text().toStdString(); },
                                  line);
}

}  // namespace

SettingsCommands::SettingsCommands(QWidget& window, WindowFields& fields, QPlainTextEdit& log)
    : window_(window), fields_(fields), log_(log), openDialog_(new QFileDialog(&window)),
      saveDialog_(new QFileDialog(&window)) {
  SetUpFileDialog(*openDialog_, OpenSettingsDialogSetup());
  SetUpFileDialog(*saveDialog_, SaveSettingsDialogSetup());

  window_.setAcceptDrops(true);
  window_.installEventFilter(this);

  log_.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&log_, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
    // exec returns only when the menu has closed, and a chosen entry's action has fired by then,
    // so the menu can be deleted at the end of this handler.
    std::unique_ptr<QMenu> menu(CreateLogContextMenu(position));
    menu->exec(log_.viewport()->mapToGlobal(position));
  });
}

void SettingsCommands::OpenSettings() {
  if (const std::optional<QString> chosen = ChooseFile(*openDialog_)) OpenSettingsFile(*chosen);
}

void SettingsCommands::OpenSettingsFile(const QString& fileName) {
  // Read whole first: an error leaves every field as it was.
  fields_.Show(ReadSettingsFrom(fileName));
}

void SettingsCommands::OpenExample(const std::string& name) {
  const settings::Example* example = settings::FindExample(name);
  if (!example) throw std::logic_error("no example named " + name);
  // As a settings file opened from disk: whatever it leaves out takes its start-up value.
  fields_.Show(settings::ReadSettingsFile(example->text, "examples/" + name + ".toml"));
}

void SettingsCommands::SaveSettings() {
  if (const std::optional<QString> chosen = ChooseFile(*saveDialog_)) SaveSettingsAs(*chosen);
}

void SettingsCommands::SaveSettingsAs(const QString& fileName) { WriteSettingsTo(fields_.Texts(), fileName); }

QMenu* SettingsCommands::CreateLogContextMenu(const QPoint& position) {
  QMenu* menu = log_.createStandardContextMenu(position);
  // Block numbers count from 0, as findBlockByNumber expects in LogBlockAround.
  const int line = log_.cursorForPosition(position).blockNumber();
  if (const std::optional<settings::SettingsTexts> block = LogBlockAround(log_, line)) {
    menu->addSeparator();
    QAction* use = menu->addAction(QStringLiteral("Use these settings"));
    use->setObjectName(QStringLiteral("UseTheseSettings"));
    // The texts are captured by value because the block is gone by the time the entry is clicked.
    connect(use, &QAction::triggered, this, [this, texts = *block] { fields_.Show(texts); });
  }
  return menu;
}

void SettingsCommands::TakeFileDropsFrom(QWidget& widget) { widget.installEventFilter(this); }

bool SettingsCommands::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
    auto* drag = static_cast<QDragMoveEvent*>(event);
    if (DraggedFile(drag->mimeData())) {
      drag->acceptProposedAction();
      // Returning true keeps the event from the watched widget, which might refuse a file or
      // insert its address as text. Drags without a single local file fall through to the widget's
      // own handling.
      return true;
    }
  } else if (event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    if (const std::optional<QString> file = DraggedFile(drop->mimeData())) {
      drop->acceptProposedAction();
      RunCommand(&window_, [this, &file] { OpenSettingsFile(*file); });
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}
