#include "app/Unit1.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTabBar>

#include "app/command_errors.h"
#include "app/image_view.h"
#include "app/memo_log.h"
#include "picture/picture_file.h"
#include "app/save_dialog.h"
#include "controls/EditHex.h"
#include "heightfield/read_settings.h"
#include "heightfield/render.h"
#include "ui_Unit1.h"

namespace {

// Tahoma at 8 points is 11 pixels, 13 pixels high, on a screen of 96 pixels per inch: the resolution the
// layout's positions and sizes are stored for. Where Tahoma is missing, a sans-serif of similar width keeps
// the labels inside their stored widths.
QFont WindowFont(bool atStoredResolution) {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                    QStringLiteral("DejaVu Sans")});
  if (atStoredResolution) font.setPixelSize(11);
  else font.setPointSizeF(8.0);
  return font;
}

QRect Scaled(const QRect& r, double factor) {
  auto s = [factor](int v) { return static_cast<int>(std::lround(v * factor)); };
  return {s(r.x()), s(r.y()), s(r.width()), s(r.height())};
}

// Shows the busy pointer for as long as a command runs, also when it ends with an error.
class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>()) {
  setFont(WindowFont(false));
  ui->setupUi(this);
  Image1 = ui->Image1;
  for (TEditHex* edit : findChildren<TEditHex*>()) edit->Loaded();

  // The texture size takes typed digits only; the other fields take any text and are checked on use.
  ui->TextureSize1->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ui->TextureSize1));

  // Four "WaveN" tabs side by side in the narrow page control, without scroll arrows.
  ui->PageControl2->setUsesScrollButtons(false);
  ui->PageControl2->tabBar()->setExpanding(false);

  ScaleLayoutToFont();
  // Labels size themselves to their captions, as their stored widths were measured in Tahoma; a font of
  // other proportions would otherwise cut them ("Gain" in 21 pixels).
  for (QLabel* label : findChildren<QLabel*>())
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
  ReadDecimalSeparator();

  SavePictureDialog1 = new QFileDialog(this, QString());
  ConfigureSavePictureDialog(*SavePictureDialog1);

  connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { RunCommand(this, [this] { BitBtn1Click(); }); });
  connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { RunCommand(this, [this] { BitBtn2Click(); }); });
  connect(ui->BitBtn3, &QPushButton::clicked, this, [this] { RunCommand(this, [this] { BitBtn3Click(); }); });
}

TForm1::~TForm1() = default;

double TForm1::LayoutScale() const {
  // The window font's measured height against the height the same family has at the stored resolution, so
  // a fallback family of other proportions does not by itself grow or shrink the layout.
  const int storedHeight = QFontMetrics(WindowFont(true)).height();
  const int fontHeight = QFontMetrics(font()).height();
  return storedHeight > 0 && fontHeight > 0 ? static_cast<double>(fontHeight) / storedHeight : 1.0;
}

void TForm1::ScaleLayoutToFont() {
  const double factor = LayoutScale();
  if (factor == 1.0) return;
  auto scaleChildren = [factor](QWidget* parent) {
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      child->setGeometry(Scaled(child->geometry(), factor));
  };
  // Controls on the window itself and on the pages; the pages are placed by their page controls.
  scaleChildren(this);
  for (QTabWidget* pages : {ui->PageControl1, ui->PageControl2})
    for (int i = 0; i < pages->count(); ++i) scaleChildren(pages->widget(i));
  resize(Scaled(QRect(QPoint(), size()), factor).size());
}

void TForm1::ReadDecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  decimalSeparator_ = point.isEmpty() ? QStringLiteral(".") : point;
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window restored from the task bar is not shown anew.
  if (!event->spontaneous()) FormShow();
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) ReadDecimalSeparator();
  QWidget::changeEvent(event);
}

void TForm1::FormShow() { settings_.SizeWaveArrays(); }

std::string TForm1::FieldText(std::string_view name) const {
  const auto* edit = findChild<const TEditHex*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  if (!edit) throw std::logic_error("the window has no field " + std::string(name));
  return edit->editText().toStdString();
}

bool TForm1::IsChecked(std::string_view name) const {
  const auto* box = findChild<const QCheckBox*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  if (!box) throw std::logic_error("the window has no check box " + std::string(name));
  return box->isChecked();
}

std::string TForm1::DecimalSeparator() const { return decimalSeparator_.toStdString(); }

void TForm1::ReadSettings() {
  MemoLog log(ui->Memo1);
  heightfield::ReadSettings(settings_, *this, log);
}

void TForm1::BitBtn1Click() {
  // The first Clear gives the image a picture of its own size; later ones paint over whatever it holds.
  Image1->OwnSizePictureIfNone().Fill(128);
  Image1->update();
  ReadSettings();
}

void TForm1::BitBtn2Click() {
  ReadSettings();
  // Adjust Screen takes effect here, not when the box is ticked.
  Image1->setStretch(settings_.xAdjust);
  BusyCursor busy;
  MemoLog log(ui->Memo1);
  // Whatever Render did before an error stays, and is shown.
  struct RepaintOnExit {
    ImageView* view;
    ~RepaintOnExit() { view->update(); }
  } repaint{Image1};
  heightfield::Render(settings_, Image1->EmptyPictureIfNone(), log, DecimalSeparator());
}

void TForm1::BitBtn3Click() {
  if (!lastSaveName_.isEmpty()) SavePictureDialog1->selectFile(lastSaveName_);
  if (SavePictureDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = SavePictureDialog1->selectedFiles();
  if (chosen.isEmpty()) return;
  lastSaveName_ = chosen.front();
  SavePictureAs(lastSaveName_);
}

void TForm1::SavePictureAs(const QString& fileName) {
  // With no picture at all, the image gets an empty one, which it keeps.
  SavePicture(Image1->EmptyPictureIfNone(), fileName);
}
