/*
 * Runs the preview tab: it turns the current field values and view controls into a render job and
 * shows what comes back. Changes of the controls, the view and the current page meet in Schedule,
 * which folds them into one Update on a later pass of the event loop. Update reads and checks the
 * settings, then hands a PreviewJob to the renderer, whose result returns to Show. When the input
 * cannot be drawn, Refuse shows a message instead. The number in shown_ keeps late results from
 * replacing newer content.
 */
#include "app/preview_page.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTabWidget>

#include "app/preview_renderer.h"
#include "app/preview_view.h"
#include "heightfield/loop_motion.h"
#include "heightfield/render.h"
#include "heightfield/view_render.h"
#include "numbers/conversion_error.h"
#include "numbers/float_text.h"
#include "numbers/integer_text.h"
#include "settings/read_settings.h"
#include "settings/setting_names.h"

namespace {

// The values are the rows of the mode_ combo box, in the order addItems fills it, and are compared
// with its current index.
enum Mode { kHeight = 0, kShaded = 1, kRepeated = 2, kRippleMap = 3 };

}  // namespace

PreviewPage::PreviewPage(QTabWidget* pages, const QRect& area, const settings::SettingsSource& source,
                         std::function<void(int, int, int)> moveCentre)
    : QObject(pages), pages_(pages), source_(source), moveCentre_(std::move(moveCentre)) {
  page_ = new QWidget;
  page_->setObjectName(QStringLiteral("TabSheetPreview"));
  pages_->addTab(page_, QStringLiteral("Preview"));
  view_ = new PreviewView(page_);
  view_->setObjectName(QStringLiteral("PreviewView"));
  view_->setGeometry(area);

  controls_ = new QWidget(pages_);
  controls_->setObjectName(QStringLiteral("PreviewControls"));
  auto* row = new QHBoxLayout(controls_);
  row->setContentsMargins(0, 0, 2, 0);
  row->setSpacing(4);
  mode_ = new QComboBox(controls_);
  mode_->setObjectName(QStringLiteral("PreviewMode"));
  mode_->addItems({QStringLiteral("Height"), QStringLiteral("Shaded"), QStringLiteral("Tile 2 x 2"),
                  QStringLiteral("Ripple map")});
  strength_ = new QLineEdit(QStringLiteral("4"), controls_);
  strength_->setObjectName(QStringLiteral("PreviewStrength"));
  strength_->setToolTip(QStringLiteral("Shading strength"));
  strength_->setFixedWidth(36);
  play_ = new QPushButton(QStringLiteral("Play"), controls_);
  play_->setObjectName(QStringLiteral("PreviewPlay"));
  play_->setCheckable(true);
  frame_ = new QSlider(Qt::Horizontal, controls_);
  frame_->setObjectName(QStringLiteral("PreviewFrame"));
  frame_->setFixedWidth(110);
  row->addWidget(mode_);
  row->addWidget(strength_);
  row->addWidget(play_);
  row->addWidget(frame_);
  pages_->setCornerWidget(controls_, Qt::TopRightCorner);
  // A corner widget stays beside the tabs on every page, so it is hidden until FollowCurrentPage
  // finds the preview current.
  controls_->setVisible(false);

  renderer_ = new PreviewRenderer(this);
  // Connected after the controls have their first values, so filling the combo box above schedules
  // no update.
  connect(renderer_, &PreviewRenderer::Rendered, this, &PreviewPage::Show);
  connect(view_, &PreviewView::ViewChanged, this, &PreviewPage::Schedule);
  connect(view_, &PreviewView::CentreDragged, this, [this](int wave, int x, int y) { moveCentre_(wave, x, y); });
  connect(mode_, &QComboBox::currentIndexChanged, this, &PreviewPage::Schedule);
  connect(strength_, &QLineEdit::textChanged, this, &PreviewPage::Schedule);
  connect(frame_, &QSlider::valueChanged, this, &PreviewPage::Schedule);
  connect(pages_, &QTabWidget::currentChanged, this, &PreviewPage::FollowCurrentPage);
  connect(play_, &QPushButton::toggled, this, [this](bool on) {
    play_->setText(on ? QStringLiteral("Pause") : QStringLiteral("Play"));
    if (on) playing_.start(static_cast<int>(std::lround(1000 / framesPerSecond_)));
    else playing_.stop();
  });
  connect(&playing_, &QTimer::timeout, this, [this] {
    // With 8 frames the maximum is 7, and the step after it goes to 0. The changed value schedules
    // the update.
    frame_->setValue(frame_->value() >= frame_->maximum() ? 0 : frame_->value() + 1);
  });
}

PreviewPage::~PreviewPage() = default;

// Leaving the page unchecks Play, whose toggled handler stops the timer, so a hidden preview does
// not go on animating.
void PreviewPage::FollowCurrentPage() {
  const bool shown = pages_->currentWidget() == page_;
  controls_->setVisible(shown);
  if (shown) Schedule();
  else play_->setChecked(false);
}

void PreviewPage::Schedule() {
  if (pending_) return;
  pending_ = true;
  // After the change that asked is complete (a dragged centre sets two fields), once.
  QTimer::singleShot(0, this, [this] {
    // Cleared first, so that a change made during Update can ask for another pass.
    pending_ = false;
    Update();
  });
}

// Show drops results whose number is not above shown_: if 7 was the latest request, a late 7 is
// ignored and only a later request can replace the message.
void PreviewPage::Refuse(const QString& message) {
  // Nothing rendered is shown over these words, whatever arrives from earlier requests.
  requested_ = shown_ = renderer_->LatestRequested();
  view_->ShowMessage(message);
}

void PreviewPage::Update() {
  // The user may have left the page between Schedule and this call.
  if (pages_->currentWidget() != page_) return;
  // A fresh set of settings and a discarding log: the preview touches neither the settings Draw
  // uses nor the log panel.
  heightfield::WaveSettings settings;
  settings.SizeWaveArrays();
  heightfield::DiscardingLog quiet;
  try {
    settings::ReadSettings(settings, source_, quiet);
  } catch (const settings::FieldConversionError& error) {
    // Named by its caption, as the page beside it shows the field; the rain's messages name theirs already.
    const std::string caption = settings::CaptionOfControl(error.field());
    const std::string what = error.what();
    return Refuse(QString::fromStdString(what.starts_with(caption + " (") ? what : caption + ": " + what));
  }
  const int side = settings.xTextureSize[0];
  if (side > heightfield::kMaxPictureSide)
    return Refuse(QStringLiteral("Texture Size %1 is too large: at most %2 pixels a side").arg(side).arg(heightfield::kMaxPictureSide));
  // A side of at least 1 is needed below, where marker positions are taken modulo side.
  if (side <= 0) return Refuse(QStringLiteral("Texture Size %1 has no pixels to show").arg(side));

  // The repeated view is for tiles only.
  if (auto* model = qobject_cast<QStandardItemModel*>(mode_->model())) model->item(kRepeated)->setEnabled(settings.xTile);
  // Disabling an entry does not deselect it, so xTile is tested again; a mode left on the disabled
  // entry gives the plain, unrepeated view.
  const bool repeated = mode_->currentIndex() == kRepeated && settings.xTile;
  const bool shaded = mode_->currentIndex() == kShaded;
  const bool rippleMap = mode_->currentIndex() == kRippleMap;
  double strength = 1;
  // Parsed in shaded mode alone, so the field's text cannot block the other modes.
  if (shaded) {
    try {
      strength = static_cast<double>(numbers::ParseExtended(strength_->text().toStdString(), source_.DecimalSeparator()));
    } catch (const numbers::ConversionError& error) {
      return Refuse(QStringLiteral("Shading strength: ") + QString::fromUtf8(error.what()));
    }
  }
  strength_->setEnabled(shaded);
  view_->SetTextureSize(side);
  view_->SetRepeated(repeated);
  std::vector<PreviewView::Marker> markers;
  for (int i = 0; i < heightfield::kWaveCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (settings.xAmplitude[at] == 0) continue;
    // On a tile a centre stands for all its images: the one on the tile is shown.
    const auto onTile = [side](std::int32_t c) { return static_cast<int>(((std::int64_t{c} % side) + side) % side); };
    // With side 256 a centre at -10 shows at 246 and one at 300 shows at 44; side is added because
    // the remainder of a negative number is negative or zero.
    if (settings.xTile) markers.push_back({i, onTile(settings.Xo[at]), onTile(settings.Yo[at])});
    else markers.push_back({i, settings.Xo[at], settings.Yo[at]});
  }
  if (rippleMap) markers.clear();  // the map plays the rain alone
  view_->SetMarkers(std::move(markers));
  // Lowering the maximum clamps the slider: at 9 with xFrames now 4 it drops to 3, and
  // valueChanged schedules one more update.
  frame_->setMaximum(std::max(0, settings.xFrames - 1));
  frame_->setEnabled(settings.xFrames > 1);
  play_->setEnabled(settings.xFrames > 1);
  if (settings.xFrames <= 1) play_->setChecked(false);

  // A loop whose motion strobes is said in words over the picture, which stays in view; the ripple map
  // plays the rain alone, so its waves are not spoken of there.
  heightfield::WaveSettings shown = settings;
  // Silenced in the copy only; the job below gets the settings as read.
  if (rippleMap) std::fill(shown.xAmplitude.begin(), shown.xAmplitude.end(), 0);
  QStringList warnings;
  for (const std::string& warning : heightfield::StrobeWarnings(shown, source_.DecimalSeparator()))
    warnings << QString::fromStdString(warning);
  if (rippleMap && settings.xRain.drops == 0) warnings << QStringLiteral("No rain: the ripple map holds no drops");
  // Kept until the result arrives, when Show puts it over the image.
  strobing_ = warnings.join(QLatin1Char(' '));

  PreviewJob job;
  job.settings = settings;
  job.frame = std::min(frame_->value(), std::max(0, settings.xFrames - 1));
  const int pixels = view_->Pixels();
  const int wrap = repeated ? side : 0;
  job.columns = heightfield::ViewCoordinates(view_->FirstX(), view_->Extent(), pixels, wrap);
  job.rows = heightfield::ViewCoordinates(view_->FirstY(), view_->Extent(), pixels, wrap);
  job.shaded = shaded;
  job.strength = strength;
  job.rippleMap = rippleMap;
  requested_ = renderer_->Request(std::move(job));
}

void PreviewPage::Show(const PreviewResult& result) {
  if (result.id <= shown_) return;  // older than what is shown, or than words that replaced it
  // Set for refusals and faults too, so an older image cannot cover their message.
  shown_ = result.id;
  if (!result.refusal.empty()) return view_->ShowMessage(QString::fromStdString(result.refusal));
  // A negative x marks a fault met in working out the peak, before there is a pixel to name.
  if (result.fault) {
    const QString what = QString::fromLatin1(numbers::FaultMessage(result.fault->fault));
    view_->ShowMessage(result.fault->x < 0
                           ? what + QStringLiteral(" in the peak: Draw would stop before the first pixel")
                           : what + QStringLiteral(" at pixel (%1, %2): Draw would stop there")
                                        .arg(result.fault->x)
                                        .arg(result.fault->y));
    return;
  }
  view_->ShowImage(result.image);
  view_->ShowMessage(strobing_);
}
