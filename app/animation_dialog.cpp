#include "app/animation_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/file_dialogs.h"

AnimationDialog::AnimationDialog(QWidget* parent) : QFileDialog(parent) {
  setObjectName(QStringLiteral("AnimationDialog"));
  FileDialogSetup setup;
  setup.title = QStringLiteral("Render animation");
  setup.mode = QFileDialog::AcceptSave;
  setup.nameFilters = {QStringLiteral("Pictures (*.png *.gif *.tif *.tiff *.jpg *.jpeg *.bmp *.r16 *.exr)"),
                       QStringLiteral("All files (*)")};
  SetUpFileDialog(*this, setup);

  Form = new QComboBox(this);
  Form->setObjectName(QStringLiteral("AnimationForm"));
  Form->addItem(QStringLiteral("Numbered sequence (a run of # in the name is the frame number)"),
                static_cast<int>(LoopForm::Sequence));
  Form->addItem(QStringLiteral("Flipbook (all frames on one grid)"), static_cast<int>(LoopForm::Flipbook));
  Form->addItem(QStringLiteral("Animated file (.png or .gif, loops forever)"), static_cast<int>(LoopForm::Animated));
  Depth = new QComboBox(this);
  Depth->setObjectName(QStringLiteral("AnimationDepth"));
  Depth->addItem(QStringLiteral("8-bit picture"), -1);
  Depth->addItem(QStringLiteral("16-bit heights (.png, .tif, .r16)"), static_cast<int>(FileFormat::Png16));
  Depth->addItem(QStringLiteral("Float heights (.tif, .exr)"), static_cast<int>(FileFormat::FloatTiff));
  Depth->addItem(QStringLiteral("Normal map, OpenGL (.png)"), static_cast<int>(FileFormat::NormalMapOpenGl));
  Depth->addItem(QStringLiteral("Normal map, DirectX (.png)"), static_cast<int>(FileFormat::NormalMapDirectX));
  FramesPerSecond = new QLineEdit(QStringLiteral("30"), this);
  FramesPerSecond->setObjectName(QStringLiteral("AnimationFramesPerSecond"));
  Strength = new QLineEdit(QStringLiteral("1"), this);
  Strength->setObjectName(QStringLiteral("AnimationNormalStrength"));

  // Qt's own dialog lays itself out in a grid; the choices go in rows of their own below it.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    const auto addRow = [grid, this](const QString& text, QWidget* field) {
      auto* label = new QLabel(text, this);
      label->setBuddy(field);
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
