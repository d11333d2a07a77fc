#include "app/Unit1.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>
#include <stdexcept>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTabBar>
#include <QTextBlock>
#include <QToolButton>

#include "app/animation_dialog.h"
#include "app/command_errors.h"
#include "app/export_dialog.h"
#include "app/field_texts.h"
#include "app/image_view.h"
#include "app/memo_log.h"
#include "app/preview_page.h"
#include "app/progress_task.h"
#include "app/save_dialog.h"
#include "app/settings_dialogs.h"
#include "controls/EditHex.h"
#include "files/decimal_separator.h"
#include "files/frame_file_name.h"
#include "files/picture_files.h"
#include "files/settings_files.h"
#include "files/step_weights.h"
#include "heightfield/render.h"
#include "numbers/float_text.h"
#include "picture/picture_file.h"
#include "settings/examples.h"
#include "settings/log_block.h"
#include "settings/read_settings.h"
#include "settings/settings_file.h"
#include "ui_Unit1.h"
#include "work/resource_error.h"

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

// Tabs about as narrow as the layout's own platform drew them, so that "Wave1" to "Wave4" and "Rain" sit
// side by side in the narrow page control (with no scroll arrows, a roomier style would push "Rain" out of
// reach).
class NarrowTabs : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    return metric == PM_TabBarTabHSpace ? std::min(value, 12) : value;
  }
};

// Export with no completed Draw behind the picture.
PictureFileError ExportError() {
  return PictureFileError("There is nothing to export: the picture does not come from a completed Draw");
}

// The steps of a command, as its progress dialog names them.
work::StepProgress::Step RenderingStep(std::optional<ExportDepth> depth) {
  return {"Rendering\u2026", RenderWeight(depth)};
}

work::StepProgress::Step WritingStep(const QString& fileName, double weight) {
  return {"Writing " + QFileInfo(fileName).fileName().toStdString() + "\u2026", weight};
}

// Copy shader with no completed Draw behind the picture.
PictureFileError ShaderError() {
  return PictureFileError("There is no shader to copy: the picture does not come from a completed Draw");
}

// Render animation with no completed Draw behind the picture.
PictureFileError AnimationError() {
  return PictureFileError("There is nothing to animate: the picture does not come from a completed Draw");
}

// Runs its action when the scope ends, also by an exception.
template <class Action>
class AtScopeExit {
 public:
  explicit AtScopeExit(Action action) : action_(std::move(action)) {}
  ~AtScopeExit() { action_(); }
  AtScopeExit(const AtScopeExit&) = delete;
  AtScopeExit& operator=(const AtScopeExit&) = delete;

 private:
  Action action_;
};

// The one local file a drag carries, if it carries exactly one.
std::optional<QString> DraggedFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile()) return std::nullopt;
  return data->urls().front().toLocalFile();
}

// The settings block of the log that line `line` belongs to.
std::optional<settings::SettingsTexts> LogBlockAround(const QPlainTextEdit& memo, int line) {
  const QTextDocument* document = memo.document();
  return settings::LogBlockAround([document](int k) { return document->findBlockByNumber(k).text().toStdString(); },
                                  line);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>()) {
  setFont(WindowFont(false));
  ui->setupUi(this);
  Image1 = ui->Image1;
  AddLoopAndTileControls();
  AddRainPage();
  AddPreviewPage();
  for (TEditHex* edit : findChildren<TEditHex*>()) edit->Loaded();

  // The texture size takes typed digits only; the other fields take any text and are checked on use.
  ui->TextureSize1->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ui->TextureSize1));

  // The "WaveN" tabs and "Rain" side by side in the narrow page control, without scroll arrows.
  ui->PageControl2->setUsesScrollButtons(false);
  auto* narrowTabs = new NarrowTabs;
  narrowTabs->setParent(ui->PageControl2->tabBar());
  ui->PageControl2->tabBar()->setStyle(narrowTabs);
  ui->PageControl2->tabBar()->setExpanding(false);

  SetUpMenuButton();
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

  OpenSettingsDialog = new QFileDialog(this, QString());
  ConfigureOpenSettingsDialog(*OpenSettingsDialog);
  SaveSettingsDialog = new QFileDialog(this, QString());
  ConfigureSaveSettingsDialog(*SaveSettingsDialog);
  ExportDialog1 = new ExportDialog(this);
  AnimationDialog1 = new AnimationDialog(this);
  AcceptFileDrops();

  ui->Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ui->Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
    std::unique_ptr<QMenu> menu(CreateLogContextMenu(position));
    menu->exec(ui->Memo1->viewport()->mapToGlobal(position));
  });
}

void TForm1::AddLoopAndTileControls() {
  // In room the stored layout leaves, at the stored resolution (ScaleLayoutToFont scales them with the
  // rest): a Cycles field right of each wave's upper fields, Frames and Tile in the row below Gain.
  auto addLabel = [](QWidget* parent, const QString& name, const QString& text, const QRect& where) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(where);
    return label;
  };
  auto addField = [](QWidget* parent, const QString& name, const QRect& where) {
    auto* field = new TEditHex(parent);
    field->setObjectName(name);
    field->setText(QStringLiteral("1"));
    field->setGeometry(where);
    return field;
  };
  for (int n = 1; n <= heightfield::kWaveCount; ++n) {
    QWidget* page = ui->PageControl2->widget(n - 1);
    const QString number = QString::number(n);
    QLabel* label = addLabel(page, QStringLiteral("LabelCycles") + number, QStringLiteral("Cycles"), {150, 19, 36, 13});
    TEditHex* field = addField(page, QStringLiteral("Cycles") + number, {188, 16, 44, 21});
    field->setToolTip(QStringLiteral("Wavelengths this wave travels outward in one loop (negative: inward)"));
    label->setBuddy(field);
  }
  addLabel(this, QStringLiteral("LabelFrames1"), QStringLiteral("Frames"), {534, 244, 40, 13});
  TEditHex* frames = addField(this, QStringLiteral("Frames1"), {600, 241, 49, 21});
  frames->setToolTip(QStringLiteral("Frames in one loop; 1 is the still picture"));
  auto* tile = new QCheckBox(QStringLiteral("Tile"), this);
  tile->setObjectName(QStringLiteral("Tile1"));
  tile->setGeometry(674, 243, 97, 17);
  tile->setToolTip(QStringLiteral("Repeat without a seam, with the texture size as period"));
}

void TForm1::AddRainPage() {
  // A page after "Wave4" in the style of the wave pages, at the stored resolution (ScaleLayoutToFont
  // scales it with them): two columns of four fields, in the order the settings are read, and the Overlap
  // check box below them.
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TabSheetRain"));
  ui->PageControl2->addTab(page, QStringLiteral("Rain"));
  const settings::RainTexts startUp;
  const struct {
    const char* name;
    const char* caption;
    const std::string* text;
    const char* tip;
  } fields[] = {
      {"RainDrops1", "Drops", &startUp.drops, "Drops in one loop; 0 is no rain"},
      {"RainSeed1", "Seed", &startUp.seed, "Which rain: the same seed gives the same drops"},
      {"RainRadius1", "Radius", &startUp.radius, "Pixels: how far a drop's leading ring spreads over its life"},
      {"RainWaveLength1", "WaveLength", &startUp.waveLength, "Pixels between a drop's rings"},
      {"RainRings1", "Rings", &startUp.rings, "Rings in a drop's packet"},
      {"RainLife1", "Life", &startUp.life, "How long a drop lives, as a fraction of the loop"},
      {"RainAmplitude1", "Amplitude", &startUp.amplitude, "A fresh drop's amplitude, as a wave's"},
      {"RainVariation1", "Variation", &startUp.variation, "Each drop's amplitude and radius vary by up to \u00B1 this fraction"},
  };
  for (int i = 0; i < 8; ++i) {
    const auto& f = fields[i];
    const bool left = i < 4;
    const int y = 16 + 27 * (i % 4);
    auto* label = new QLabel(QString::fromLatin1(f.caption), page);
    label->setObjectName(QStringLiteral("Label") + QString::fromLatin1(f.name));
    label->setGeometry(left ? QRect(10, y + 3, 61, 13) : QRect(138, y + 3, 50, 13));
    auto* field = new TEditHex(page);
    field->setObjectName(QString::fromLatin1(f.name));
    field->setText(QString::fromStdString(*f.text));
    field->setGeometry(left ? QRect(77, y, 52, 21) : QRect(190, y, 44, 21));
    field->setToolTip(QString::fromUtf8(f.tip));
    label->setBuddy(field);
  }
  // In line with the left column's fields, in the only room the page leaves: it is some 135 pixels high
  // below its tabs, and the fields end at 118.
  auto* overlap = new QCheckBox(QStringLiteral("Overlap"), page);
  overlap->setObjectName(QStringLiteral("RainOverlap1"));
  overlap->setChecked(startUp.overlap);
  overlap->setGeometry(77, 118, 97, 17);
  overlap->setToolTip(QStringLiteral("Off: a drop whose disc would meet an earlier drop's is left out"));
}

void TForm1::AddPreviewPage() {
  // Beside "Image1", over the same area; "Image1" stays the first page and the one shown at start.
  Preview = new PreviewPage(ui->PageControl1, Image1->geometry(), *this, [this](int wave, int x, int y) {
    const QString n = QString::number(wave + 1);
    findChild<TEditHex*>(QStringLiteral("CenterX") + n)->setEditText(QString::number(x));
    findChild<TEditHex*>(QStringLiteral("CenterY") + n)->setEditText(QString::number(y));
  });
  ui->PageControl1->setCurrentIndex(0);
  for (TEditHex* edit : findChildren<TEditHex*>())
    connect(edit, &QLineEdit::textChanged, Preview, &PreviewPage::Schedule);
  for (QCheckBox* box : findChildren<QCheckBox*>()) connect(box, &QCheckBox::toggled, Preview, &PreviewPage::Schedule);
}

void TForm1::SetUpMenuButton() {
  // In the empty strip above the wave pages; after the last control of the tab order, so the stored order
  // is kept as it is.
  MenuButton = new QToolButton(this);
  MenuButton->setObjectName(QStringLiteral("MenuButton"));
  MenuButton->setText(QStringLiteral("File"));
  MenuButton->setPopupMode(QToolButton::InstantPopup);
  MenuButton->setAutoRaise(true);
  MenuButton->setGeometry(520, 1, 56, 22);
  auto* menu = new QMenu(MenuButton);
  AddMenuAction(menu, QStringLiteral("Open settings..."), QKeySequence(Qt::CTRL | Qt::Key_O), &TForm1::OpenSettings);
  AddMenuAction(menu, QStringLiteral("Save settings..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                &TForm1::SaveSettings);
  // The settings shipped with the program, to start from something that shows what it is for.
  QMenu* examples = menu->addMenu(QStringLiteral("Examples"));
  examples->setObjectName(QStringLiteral("ExamplesMenu"));
  for (const settings::Example& example : settings::Examples()) {
    const std::string name(example.name);
    QAction* action = examples->addAction(QString::fromStdString(settings::ExampleTitle(name)));
    connect(action, &QAction::triggered, this, [this, name] { RunCommand(this, [this, &name] { OpenExample(name); }); });
  }
  menu->addSeparator();
  AddMenuAction(menu, QStringLiteral("Export..."), QKeySequence(Qt::CTRL | Qt::Key_E), &TForm1::Export);
  AddMenuAction(menu, QStringLiteral("Render animation..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
                &TForm1::RenderAnimation);
  // The shader that plays the ripple map Export writes, for pasting into an engine.
  QMenu* shaders = menu->addMenu(QStringLiteral("Copy shader"));
  shaders->setObjectName(QStringLiteral("CopyShaderMenu"));
  for (const auto& [language, title] : {std::pair{heightfield::ShaderLanguage::Glsl, "GLSL"},
                                        {heightfield::ShaderLanguage::Hlsl, "HLSL"},
                                        {heightfield::ShaderLanguage::Godot, "Godot 3"}}) {
    QAction* action = shaders->addAction(QString::fromLatin1(title));
    connect(action, &QAction::triggered, this,
            [this, language = language] { RunCommand(this, [this, language] { CopyShader(language); }); });
  }
  MenuButton->setMenu(menu);
  // The controls added after the stored ones come after them in the tab order too.
  QWidget::setTabOrder(ui->AdjustScreen1, MenuButton);
  QWidget* previous = MenuButton;
  for (const char* name : {"Frames1", "Tile1", "Cycles1", "Cycles2", "Cycles3", "Cycles4", "RainDrops1", "RainSeed1",
                           "RainRadius1", "RainWaveLength1", "RainRings1", "RainLife1", "RainAmplitude1",
                           "RainVariation1", "RainOverlap1"}) {
    QWidget* next = findChild<QWidget*>(QString::fromLatin1(name));
    QWidget::setTabOrder(previous, next);
    previous = next;
  }
}

QAction* TForm1::AddMenuAction(QMenu* menu, const QString& text, const QKeySequence& shortcut,
                               void (TForm1::*command)()) {
  QAction* action = menu->addAction(text);
  action->setShortcut(shortcut);
  action->setShortcutContext(Qt::WindowShortcut);
  addAction(action);  // the shortcut works wherever the focus is in the window
  connect(action, &QAction::triggered, this, [this, command] { RunCommand(this, [this, command] { (this->*command)(); }); });
  return action;
}

void TForm1::AcceptFileDrops() {
  // The fields and the log take dropped text themselves; a dropped file is taken by the window instead.
  // They also claim some keys of the menu's shortcuts for editing (Ctrl+E moves to the end of the line);
  // in this window those keys belong to the menu.
  setAcceptDrops(true);
  for (QWidget* child : findChildren<QWidget*>()) {
    if (child->acceptDrops() || qobject_cast<QLineEdit*>(child) || qobject_cast<QPlainTextEdit*>(child))
      child->installEventFilter(this);
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    for (const QAction* action : actions()) {
      if (action->shortcut() == pressed) {
        event->ignore();  // not taken by the field: the window's shortcut fires
        return true;
      }
    }
  } else if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
    auto* drag = static_cast<QDragMoveEvent*>(event);
    if (DraggedFile(drag->mimeData())) {
      drag->acceptProposedAction();
      return true;
    }
  } else if (event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    if (DraggedFile(drop->mimeData())) {
      dropEvent(drop);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (DraggedFile(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<QString> file = DraggedFile(event->mimeData());
  if (!file) return;
  event->acceptProposedAction();
  RunCommand(this, [this, &file] { OpenSettingsFile(*file); });
}

void TForm1::OpenSettings() {
  if (OpenSettingsDialog->exec() != QDialog::Accepted) return;
  const QStringList chosen = OpenSettingsDialog->selectedFiles();
  if (!chosen.isEmpty()) OpenSettingsFile(chosen.front());
}

void TForm1::OpenSettingsFile(const QString& fileName) {
  // Read whole first: an error leaves every field as it was.
  ShowFieldTexts(*this, ReadSettingsFrom(fileName));
}

void TForm1::OpenExample(const std::string& name) {
  const settings::Example* example = settings::FindExample(name);
  if (!example) throw std::logic_error("no example named " + name);
  // As a settings file opened from disk: whatever it leaves out takes its start-up value.
  ShowFieldTexts(*this, settings::ReadSettingsFile(example->text, "examples/" + name + ".toml"));
}

void TForm1::SaveSettings() {
  if (SaveSettingsDialog->exec() != QDialog::Accepted) return;
  const QStringList chosen = SaveSettingsDialog->selectedFiles();
  if (!chosen.isEmpty()) SaveSettingsAs(chosen.front());
}

void TForm1::SaveSettingsAs(const QString& fileName) { WriteSettingsTo(ReadFieldTexts(*this), fileName); }

void TForm1::Export() {
  if (!exportable_) throw ExportError();
  if (ExportDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = ExportDialog1->selectedFiles();
  if (chosen.isEmpty()) return;
  if (const std::optional<RippleMapFile> map = ExportDialog1->SelectedMapFile()) ExportRippleMapAs(chosen.front(), *map);
  else ExportAs(chosen.front(), ExportDialog1->SelectedKind(), ExportDialog1->StrengthText());
}

void TForm1::ExportAs(const QString& typedName, ExportKind selected, const QString& strengthText) {
  if (!exportable_) throw ExportError();
  // Never a file whose name and content disagree: the kind follows the name, or the name is refused.
  const ExportTarget target = ResolveExportTarget(typedName, selected);
  const QString& fileName = target.fileName;
  const ExportKind kind = target.kind;
  const double strength = DepthOf(kind) == ExportDepth::Normals ? ReadStrength(strengthText) : 1.0;
  const DrawnSettings drawn = *exportable_;
  const std::string settingsText = settings::WriteSettingsFile(drawn.texts);
  const std::string separator = DecimalSeparator();
  try {
    RunWithProgress(this, QStringLiteral("Exporting"),
                    {RenderingStep(DepthOf(kind)), WritingStep(fileName, WriteWeight(kind))},
                    [&](work::StepProgress& steps) {
                      // The Draw logged its peak already; an export adds nothing to the log.
                      heightfield::BufferedLog unlogged;
                      ExportHeights heights;
                      heights.Render(drawn.settings, DepthOf(kind), unlogged, separator, &steps.Begin(0));
                      heights.Save(kind, strength, fileName, settingsText, &steps.Begin(1));
                    });
  } catch (const work::Cancelled&) {
    // The target is as it was, and no temporary file is left: nothing to tell.
  }
}

void TForm1::ExportRippleMapAs(const QString& typedName, RippleMapFile file) {
  if (!exportable_) throw ExportError();
  const QString fileName = RippleMapExportName(typedName, file);
  const DrawnSettings drawn = *exportable_;
  const std::string settingsText = settings::WriteSettingsFile(drawn.texts);
  try {
    RunWithProgress(this, QStringLiteral("Exporting"), {WritingStep(fileName, 1.0)},
                    [&](work::StepProgress& steps) {
                      SaveRippleMap(drawn.settings, file, fileName, settingsText, &steps.Begin(0));
                    });
  } catch (const work::Cancelled&) {
    // The target is as it was, and no temporary file is left: nothing to tell.
  }
}

void TForm1::CopyShader(heightfield::ShaderLanguage language) {
  if (!exportable_) throw ShaderError();
  const std::string code = heightfield::RippleShader(exportable_->settings, language);
  QGuiApplication::clipboard()->setText(QString::fromStdString(code));
}

double TForm1::ReadStrength(const QString& strengthText) const {
  // Read as the window reads its numbers: the locale's decimal separator.
  const auto strength = static_cast<double>(numbers::ParseExtended(strengthText.toStdString(), DecimalSeparator()));
  if (!std::isfinite(strength))
    throw PictureFileError("The normal map strength '" + strengthText.toStdString() + "' is too large");
  return strength;
}

void TForm1::RenderAnimation() {
  if (!exportable_) throw AnimationError();
  if (AnimationDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = AnimationDialog1->selectedFiles();
  if (chosen.isEmpty()) return;
  RenderAnimationAs(chosen.front(), AnimationDialog1->SelectedForm(), AnimationDialog1->SelectedKind(),
                    AnimationDialog1->FramesPerSecondText(), AnimationDialog1->StrengthText());
}

void TForm1::RenderAnimationAs(const QString& typedName, LoopForm form, std::optional<ExportKind> kind,
                               const QString& framesPerSecondText, const QString& strengthText) {
  if (!exportable_) throw AnimationError();
  QString fileName = form == LoopForm::Sequence ? SequencePattern(typedName) : typedName;
  if (kind) {
    const ExportTarget target = ResolveExportTarget(fileName, *kind);
    fileName = target.fileName;
    kind = target.kind;
  } else if (QFileInfo(fileName).suffix().isEmpty()) {
    fileName += QStringLiteral(".png");
  }
  LoopOptions options;
  options.normalStrength = kind && DepthOf(*kind) == ExportDepth::Normals ? ReadStrength(strengthText) : 1.0;
  if (form == LoopForm::Animated)
    options.framesPerSecond =
        static_cast<double>(numbers::ParseExtended(framesPerSecondText.toStdString(), DecimalSeparator()));
  const DrawnSettings drawn = *exportable_;
  const std::string settingsText = settings::WriteSettingsFile(drawn.texts);
  const std::string separator = DecimalSeparator();
  const std::vector<LoopOutput> outputs = {LoopOutput{fileName, kind, form}};
  try {
    RunWithProgress(this, QStringLiteral("Rendering animation"),
                    {{"Rendering " + QFileInfo(fileName).fileName().toStdString() + "\u2026", 1.0}},
                    [&](work::StepProgress& steps) {
                      // The Draw logged its peak already; the animation adds nothing to the log.
                      heightfield::BufferedLog unlogged;
                      WriteLoop(drawn.settings, settingsText, outputs, options, unlogged, separator, &steps.Begin(0));
                    });
  } catch (const work::Cancelled&) {
    // Files finished before the Cancel stay; the one being written is left as it was.
  }
}

QMenu* TForm1::CreateLogContextMenu(const QPoint& position) {
  QMenu* menu = ui->Memo1->createStandardContextMenu(position);
  const int line = ui->Memo1->cursorForPosition(position).blockNumber();
  if (const std::optional<settings::SettingsTexts> block = LogBlockAround(*ui->Memo1, line)) {
    menu->addSeparator();
    QAction* use = menu->addAction(QStringLiteral("Use these settings"));
    use->setObjectName(QStringLiteral("UseTheseSettings"));
    connect(use, &QAction::triggered, this, [this, texts = *block] { ShowFieldTexts(*this, texts); });
  }
  return menu;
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

void TForm1::ReadDecimalSeparator() { decimalSeparator_ = SystemDecimalSeparator(); }

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window restored from the task bar is not shown anew.
  if (!event->spontaneous()) FormShow();
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) {
    ReadDecimalSeparator();
    if (Preview) Preview->Schedule();
  }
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
  settings::ReadSettings(settings_, *this, log);
}

void TForm1::BitBtn1Click() {
  // The first Clear gives the image a picture of its own size; later ones paint over whatever it holds.
  pictureSettings_.reset();
  exportable_.reset();
  Image1->OwnSizePictureIfNone().Fill(128);
  Image1->update();
  ReadSettings();
}

void TForm1::BitBtn2Click() {
  const settings::SettingsTexts texts = ReadFieldTexts(*this);
  ReadSettings();
  heightfield::GrayPicture& picture = Image1->EmptyPictureIfNone();
  // The picture changes on the render's thread: meanwhile the view shows what it showed, and the peak line
  // waits in a buffer. Both come out when the render ends, however it ends, before any error box.
  Image1->Freeze();
  // Adjust Screen takes effect here, not when the box is ticked.
  Image1->setStretch(settings_.xAdjust);
  heightfield::BufferedLog peakLine;
  const AtScopeExit showResult([&] {
    MemoLog log(ui->Memo1);
    for (const std::string& line : peakLine.lines) log.AppendLine(line);
    Image1->Thaw();
  });
  const std::string separator = DecimalSeparator();
  try {
    RunWithProgress(this, QStringLiteral("Drawing"), {RenderingStep(std::nullopt)}, [&](work::StepProgress& steps) {
      heightfield::Render(settings_, picture, peakLine, separator, &steps.Begin(0));
    });
  } catch (const work::ResourceError&) {
    throw;  // the picture was left as it was, and so are the settings it carries
  } catch (const work::Cancelled&) {
    // Left as a fault at the first pixel leaves it, without an error box: the user asked for it.
    pictureSettings_ = texts;
    exportable_.reset();
    return;
  } catch (...) {
    pictureSettings_ = texts;  // what was drawn before the fault came from these settings
    exportable_.reset();
    throw;
  }
  pictureSettings_ = texts;
  exportable_ = DrawnSettings{settings_, texts};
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
  const heightfield::GrayPicture& picture = Image1->EmptyPictureIfNone();
  const std::string settingsText = pictureSettings_ ? settings::WriteSettingsFile(*pictureSettings_) : std::string();
  try {
    RunWithProgress(this, QStringLiteral("Saving"), {WritingStep(fileName, WriteWeight(FormatForFileName(fileName)))},
                    [&](work::StepProgress& steps) {
                      SavePicture(picture, fileName, settingsText, &steps.Begin(0));
                    });
  } catch (const work::Cancelled&) {
    // The target is as it was, and no temporary file is left: nothing to tell.
  }
}
