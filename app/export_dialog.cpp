#include "app/export_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/file_dialogs.h"

namespace {

template <class Choice>
QString FilterOf(const Choice& choice) {
  return choice.description + QStringLiteral(" (") + choice.patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

bool IsNormalMap(FileFormat kind) {
  return kind == FileFormat::NormalMapOpenGl || kind == FileFormat::NormalMapDirectX;
}

}  // namespace

ExportDialog::ExportDialog(QWidget* parent) : QFileDialog(parent) {
  setObjectName(QStringLiteral("ExportDialog"));
  FileDialogSetup setup;
  setup.title = QStringLiteral("Export");
  setup.mode = QFileDialog::AcceptSave;
  for (const ExportChoice& choice : ExportChoices()) setup.nameFilters << FilterOf(choice);
  // The map is not rendered from heights: its kinds stand apart from FileFormat, listed after them.
  for (const RippleMapChoice& choice : RippleMapChoices()) setup.nameFilters << FilterOf(choice);
  // No default suffix here: it follows the kind selected.
  SetUpFileDialog(*this, setup);

  // Qt's own dialog lays itself out in a grid; the strength goes in a row of its own below it.
  Strength = new QLineEdit(QStringLiteral("1"), this);
  Strength->setObjectName(QStringLiteral("NormalStrength"));
  auto* label = new QLabel(QStringLiteral("Normal map strength:"), this);
  label->setBuddy(Strength);
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(Strength, row, 1);
  }
  connect(this, &QFileDialog::filterSelected, this, &ExportDialog::FollowKind);
  FollowKind(setup.nameFilters.front());
}

FileFormat ExportDialog::SelectedKind() const {
  const QString selected = selectedNameFilter();
  for (const ExportChoice& choice : ExportChoices())
    if (FilterOf(choice) == selected) return choice.kind;
  return ExportChoices().front().kind;
}

std::optional<RippleMapFile> ExportDialog::SelectedMapFile() const {
  const QString selected = selectedNameFilter();
  for (const RippleMapChoice& choice : RippleMapChoices())
    if (FilterOf(choice) == selected) return choice.file;
  return std::nullopt;
}

QString ExportDialog::StrengthText() const { return Strength->text(); }

void ExportDialog::FollowKind(const QString& filter) {
  for (const ExportChoice& choice : ExportChoices()) {
    if (FilterOf(choice) != filter) continue;
    setDefaultSuffix(choice.patterns.front().mid(2));  // "*.png" -> "png"
    Strength->setEnabled(IsNormalMap(choice.kind));
  }
  for (const RippleMapChoice& choice : RippleMapChoices()) {
    if (FilterOf(choice) != filter) continue;
    setDefaultSuffix(choice.patterns.front().mid(2));
    Strength->setEnabled(false);
  }
}

void ExportDialog::accept() {
  // The suffix a bare name gets must be the selected kind's before the dialog checks for an existing file
  // of that name, however the kind was selected.
  FollowKind(selectedNameFilter());
  QFileDialog::accept();
}
