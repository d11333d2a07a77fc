#include "app/Unit1.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>

#include "app/command_errors.h"
#include "app/export_commands.h"
#include "app/file_menu.h"
#include "app/image_view.h"
#include "app/locale_separator.h"
#include "app/picture_commands.h"
#include "app/picture_origin.h"
#include "app/preview_page.h"
#include "app/settings_commands.h"
#include "app/window_fields.h"
#include "app/window_layout.h"
#include "controls/EditHex.h"
#include "ui_Unit1.h"

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), separator_(std::make_unique<LocaleSeparator>()),
      fields_(std::make_unique<WindowFields>(*this, *separator_)), origin_(std::make_unique<PictureOrigin>()) {
  setFont(WindowFont());
  ui->setupUi(this);
  MenuButton = ui->MenuButton;

  // Beside "Image1", over the same area; "Image1" stays the first page and the one shown at start.
  Preview = new PreviewPage(ui->PageControl1, ui->Image1->geometry(), *fields_,
                            [this](int wave, int x, int y) { fields_->ShowCentre(wave, x, y); });
  ui->PageControl1->setCurrentIndex(0);
  for (TEditHex* edit : findChildren<TEditHex*>()) {
    edit->Loaded();
    connect(edit, &QLineEdit::textChanged, Preview, &PreviewPage::Schedule);
  }
  for (QCheckBox* box : findChildren<QCheckBox*>()) connect(box, &QCheckBox::toggled, Preview, &PreviewPage::Schedule);

  // The texture size takes typed digits only; the other fields take any text and are checked on use.
  ui->TextureSize1->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ui->TextureSize1));
  FitTabsSideBySide(*ui->PageControl2);
  ScaleLayout(*this, {ui->PageControl1, ui->PageControl2}, LayoutScale());
  WidenLabelsToCaptions(*this);

  // The commands make their dialogs only now, so that the layout above leaves them alone.
  picture_ = std::make_unique<PictureCommands>(*this, *ui->Image1, *ui->Memo1, *fields_, *origin_);
  SavePictureDialog1 = picture_->SaveDialog();
  connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { RunCommand(this, [this] { BitBtn1Click(); }); });
  connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { RunCommand(this, [this] { BitBtn2Click(); }); });
  connect(ui->BitBtn3, &QPushButton::clicked, this, [this] { RunCommand(this, [this] { BitBtn3Click(); }); });
  settingsCommands_ = std::make_unique<SettingsCommands>(*this, *fields_, *ui->Memo1);
  exports_ = std::make_unique<ExportCommands>(*this, *origin_, *separator_);
  ExportDialog1 = exports_->ExportDialog1();
  fileMenu_ = std::make_unique<FileMenu>(*ui->MenuButton, *this, *settingsCommands_, *exports_);

  // Whatever takes text or drops of its own, the dialogs' fields among them: a dropped file and the menu's
  // shortcut keys belong to the window.
  for (QWidget* child : findChildren<QWidget*>()) {
    if (child->acceptDrops() || qobject_cast<QLineEdit*>(child) || qobject_cast<QPlainTextEdit*>(child)) {
      fileMenu_->KeepShortcutsFrom(*child);
      settingsCommands_->TakeFileDropsFrom(*child);
    }
  }
}

TForm1::~TForm1() = default;

double TForm1::LayoutScale() const { return ::LayoutScale(*this); }

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window restored from the task bar is not shown anew.
  if (!event->spontaneous()) FormShow();
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) {
    separator_->Reread();
    if (Preview) Preview->Schedule();
  }
  QWidget::changeEvent(event);
}

const heightfield::WaveSettings& TForm1::settings() const { return picture_->Settings(); }
void TForm1::FormShow() { picture_->SizeWaveArrays(); }
void TForm1::ReadSettings() { picture_->ReadSettings(); }
void TForm1::BitBtn1Click() { picture_->Clear(); }
void TForm1::BitBtn2Click() { picture_->Draw(); }
void TForm1::BitBtn3Click() { picture_->Save(); }
void TForm1::SavePictureAs(const QString& fileName) { picture_->SaveAs(fileName); }

void TForm1::OpenSettingsFile(const QString& fileName) { settingsCommands_->OpenSettingsFile(fileName); }
QMenu* TForm1::CreateLogContextMenu(const QPoint& position) { return settingsCommands_->CreateLogContextMenu(position); }

void TForm1::Export() { exports_->Export(); }
void TForm1::ExportAs(const QString& typedName, FileFormat selected, const QString& strengthText) {
  exports_->ExportAs(typedName, selected, strengthText);
}
void TForm1::RenderAnimationAs(const QString& typedName, LoopForm form, std::optional<FileFormat> kind,
                               const QString& framesPerSecondText, const QString& strengthText) {
  exports_->RenderAnimationAs(typedName, form, kind, framesPerSecondText, strengthText);
}
