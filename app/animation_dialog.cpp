/*
 * Builds the save dialog for an animation and turns its controls back into typed choices. The
 * constructor first sets the file dialog up, then adds two lists and two number fields in extra
 * grid rows, and connects the lists so that a number field is enabled just when the current choice
 * uses it. Each list entry carries an integer as its item data, and the Selected functions cast
 * that integer back, so the wording or order of the entries can change without touching them. The
 * two number texts are handed out as typed, with no check here.
 */
#include "app/animation_dialog.h"

#include <string_view>
#include <vector>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/file_dialogs.h"
#include "picture/file_formats.h"

namespace {

// ".png", ".gif" -> "*.png *.gif" with "*" and " ".
QString Listed(const std::vector<std::string_view>& extensions, const char* before, const char* between) {
  QStringList items;
  for (std::string_view extension : extensions)
    items << before + QString::fromLatin1(extension.data(), std::ssize(extension));
  return items.join(QLatin1String(between));
}

// Each format of `depth` by its first extension: ".png, .tif, .r16".
QString FirstExtensions(ExportDepth depth) {
  // The prefix is empty and the separator is a comma here because the result is read inside a
  // caption, whereas the name filter needs "*" patterns separated by spaces.
  return Listed(Extensions([depth](const FileFormatRow& row) { return row.depth == depth; }, true), "", ", ");
}

}  // namespace

AnimationDialog::AnimationDialog(QWidget* parent) : QFileDialog(parent) {
  setObjectName(QStringLiteral("AnimationDialog"));
  FileDialogSetup setup;
  setup.title = QStringLiteral("Render animation");
  setup.mode = QFileDialog::AcceptSave;
  setup.nameFilters = {QStringLiteral("Pictures (") +
                           Listed(Extensions([](const FileFormatRow&) { return true; }), "*", " ") + ")",
                       QStringLiteral("All files (*)")};
  // This has to come before the rows are added: it turns the native dialog off, and the grid
  // layout looked for below belongs to Qt's own dialog. No default suffix is set, so a bare name
  // leaves the dialog bare and is completed by ExportCommands::RenderAnimationAs.
  SetUpFileDialog(*this, setup);

  Form = new QComboBox(this);
  Form->setObjectName(QStringLiteral("AnimationForm"));
  Form->addItem(QStringLiteral("Numbered sequence (a run of # in the name is the frame number)"),
                static_cast<int>(LoopForm::Sequence));
  Form->addItem(QStringLiteral("Flipbook (all frames on one grid)"), static_cast<int>(LoopForm::Flipbook));
  Form->addItem(QStringLiteral("Animated file (.png or .gif, loops forever)"), static_cast<int>(LoopForm::Animated));
  Depth = new QComboBox(this);
  Depth->setObjectName(QStringLiteral("AnimationDepth"));
  // The 8-bit picture has no FileFormat of its own here, so it carries -1, which SelectedKind
  // turns into an empty optional.
  Depth->addItem(QStringLiteral("8-bit picture"), -1);
  // A depth's heights are written in whichever of its formats a frame's name asks for; a normal map's
  // convention is a format of its own.
  Depth->addItem(QStringLiteral("16-bit heights (") + FirstExtensions(ExportDepth::Bits16) + ")",
                 static_cast<int>(FileFormat::Png16));
  Depth->addItem(QStringLiteral("Float heights (") + FirstExtensions(ExportDepth::Float) + ")",
                 static_cast<int>(FileFormat::FloatTiff));
  for (FileFormat normals : {FileFormat::NormalMapOpenGl, FileFormat::NormalMapDirectX}) {
    const FileFormatRow& row = RowOf(normals);
    Depth->addItem(QString::fromLatin1(row.description.data(), std::ssize(row.description)) + " (" +
                       QString::fromLatin1(row.extensions[0].data(), std::ssize(row.extensions[0])) + ")",
                   static_cast<int>(normals));
  }
  FramesPerSecond = new QLineEdit(QStringLiteral("30"), this);
  FramesPerSecond->setObjectName(QStringLiteral("AnimationFramesPerSecond"));
  Strength = new QLineEdit(QStringLiteral("1"), this);
  Strength->setObjectName(QStringLiteral("AnimationNormalStrength"));

  // Qt's own dialog lays itself out in a grid; the choices go in rows of their own below it.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    const auto addRow = [grid, this](const QString& text, QWidget* field) {
      auto* label = new QLabel(text, this);
      label->setBuddy(field);
      // The row count is read anew for each call, so every row lands below the one before: with 4
      // rows in the grid, the first call fills row 4 and the next row 5.
      const int row = grid->rowCount();
      grid->addWidget(label, row, 0);
      grid->addWidget(field, row, 1);
    };
    addRow(QStringLiteral("Frames as:"), Form);
    addRow(QStringLiteral("Each frame:"), Depth);
    addRow(QStringLiteral("Frames per second:"), FramesPerSecond);
    addRow(QStringLiteral("Normal map strength:"), Strength);
  }
  const auto follow = [this] {
    const std::optional<FileFormat> kind = SelectedKind();
    Strength->setEnabled(kind && DepthOf(*kind) == ExportDepth::Normals);
    FramesPerSecond->setEnabled(SelectedForm() == LoopForm::Animated);
  };
  connect(Form, &QComboBox::currentIndexChanged, this, follow);
  connect(Depth, &QComboBox::currentIndexChanged, this, follow);
  // The connections are made after the entries were added, so no signal has set the fields yet.
  // This call does it for the starting choice, a sequence of 8-bit pictures, which disables both
  // number fields.
  follow();
}

LoopForm AnimationDialog::SelectedForm() const { return static_cast<LoopForm>(Form->currentData().toInt()); }

std::optional<FileFormat> AnimationDialog::SelectedKind() const {
  const int kind = Depth->currentData().toInt();
  if (kind < 0) return std::nullopt;
  return static_cast<FileFormat>(kind);
}

QString AnimationDialog::FramesPerSecondText() const { return FramesPerSecond->text(); }

QString AnimationDialog::StrengthText() const { return Strength->text(); }
