/*
 * Maps a movable square of texture pixels onto the widget, paints the last image over it with
 * markers and message, and turns mouse gestures into changes of that square. The handlers change
 * the origin and extent, then call Clamp to bring them back in range before emitting ViewChanged.
 * The old image stays painted until ShowImage supplies another, while markers already follow the
 * new square. Dragging a marker only emits CentreDragged; its position here changes through
 * SetMarkers.
 */
#include "app/preview_view.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {

constexpr double kMarkerRadius = 8;
constexpr int kMessageFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

}  // namespace

PreviewView::PreviewView(QWidget* parent) : QWidget(parent) {
  // Without tracking, moves arrive only while a button is held, so mouseMoveEvent sees drags
  // alone.
  setMouseTracking(false);
  setFocusPolicy(Qt::NoFocus);
}

void PreviewView::SetTextureSize(int side) {
  // Setting the same side again keeps the user's zoom and pan, which Fit would discard.
  if (side == side_) return;
  side_ = std::max(0, side);
  Fit();
}

void PreviewView::SetRepeated(bool repeated) {
  if (repeated == repeated_) return;
  repeated_ = repeated;
  Fit();
}

void PreviewView::SetMarkers(std::vector<Marker> markers) {
  markers_ = std::move(markers);
  update();
}

void PreviewView::ShowImage(const QImage& image) {
  image_ = image;
  update();
}

void PreviewView::ShowMessage(const QString& message) {
  message_ = message;
  update();
}

QRect PreviewView::MessageRect() const {
  if (message_.isEmpty()) return {};
  // As tall as the words need (a loop may strobe in several ways), at least two lines.
  const int wrapped = QFontMetrics(font()).boundingRect(QRect(0, 0, width() - 16, height()), kMessageFlags, message_).height();
  // The text area is 16 narrower than the widget: 4 on each side outside the box and 4 inside, as
  // paintEvent insets it. One wrapped line of 20 pixels gives 28, raised to 40.
  return {4, 4, width() - 8, std::min(height() - 8, std::max(40, wrapped + 8))};
}

// A view 400 pixels wide stops at 50 texture pixels; the floor of 1 covers widths below 8.
std::int64_t PreviewView::MinimumExtent() const { return std::max<std::int64_t>(1, Pixels() / 8); }

void PreviewView::Fit() {
  firstX_ = firstY_ = 0;
  // At least 1 even for an empty texture, because other methods divide by the extent.
  extent_ = std::max<std::int64_t>(1, repeated_ ? 2 * std::int64_t{side_} : side_);
  emit ViewChanged();
  update();
}

void PreviewView::Clamp() {
  if (repeated_) return;  // two whole tiles, fixed
  const std::int64_t largest = std::max<std::int64_t>(1, side_);
  // The extent is settled first, since the origin's bounds depend on it. The inner min keeps the
  // lower bound from passing the upper: a 32-pixel texture in a 400-pixel view would otherwise ask
  // for at least 50 out of 32.
  extent_ = std::clamp(extent_, std::min(MinimumExtent(), largest), largest);
  firstX_ = std::clamp<std::int64_t>(firstX_, 0, std::max<std::int64_t>(0, side_ - extent_));
  firstY_ = std::clamp<std::int64_t>(firstY_, 0, std::max<std::int64_t>(0, side_ - extent_));
}

QPoint PreviewView::TextureAt(const QPointF& point) const {
  // The screen pixel under the point, then the texture pixel under that pixel's centre (floor division,
  // also for pixels left of or above the view).
  const auto texture = [this](std::int64_t first, double at) {
    const auto u = static_cast<std::int64_t>(std::floor(at));
    // With extent 100, 400 screen pixels and first 10, a point at 5.7 is pixel 5: 1100 / 800 gives
    // 1, so texture pixel 11. At -0.5 it is pixel -1: -100 / 800 truncates to 0, the correction
    // makes it -1, and the result is 9.
    const std::int64_t numerator = (2 * u + 1) * extent_;
    const std::int64_t denominator = 2 * std::int64_t{std::max(1, Pixels())};
    std::int64_t q = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0) --q;
    return static_cast<int>(std::clamp<std::int64_t>(first + q, INT32_MIN, INT32_MAX));
  };
  return {texture(firstX_, point.x()), texture(firstY_, point.y())};
}

QRectF PreviewView::MarkerRect(const Marker& marker) const {
  const double perTexel = static_cast<double>(Pixels()) / static_cast<double>(extent_);
  // The half aims at the middle of the texture pixel, matching the pixel centres TextureAt
  // samples.
  double x = (static_cast<double>(marker.x - firstX_) + 0.5) * perTexel;
  double y = (static_cast<double>(marker.y - firstY_) + 0.5) * perTexel;
  // Keeps the whole circle inside the view, so a marker whose centre is out of sight can still be
  // seen and grabbed.
  x = std::clamp(x, kMarkerRadius, width() - kMarkerRadius);
  y = std::clamp(y, kMarkerRadius, height() - kMarkerRadius);
  return {x - kMarkerRadius, y - kMarkerRadius, 2 * kMarkerRadius, 2 * kMarkerRadius};
}

void PreviewView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  if (!image_.isNull()) painter.drawImage(QPoint(0, 0), image_);
  painter.setRenderHint(QPainter::Antialiasing);
  const double perTexel = static_cast<double>(Pixels()) / static_cast<double>(extent_);
  for (const Marker& marker : markers_) {
    const QRectF where = MarkerRect(marker);
    // The position before MarkerRect's clamping, needed to tell whether the centre is really out
    // of view and in which direction. A centre in view but near the border is only nudged inwards
    // and stays white.
    const double x = (static_cast<double>(marker.x - firstX_) + 0.5) * perTexel;
    const double y = (static_cast<double>(marker.y - firstY_) + 0.5) * perTexel;
    const bool off = x < 0 || y < 0 || x >= width() || y >= height();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(off ? QColor(255, 200, 80, 220) : QColor(255, 255, 255, 220));
    painter.drawEllipse(where);
    if (off) {
      // Pointing the way to a centre outside the part shown.
      const QPointF centre = where.center();
      const QPointF away(x - centre.x(), y - centre.y());
      const double length = std::hypot(away.x(), away.y());
      // A 6-pixel tick outward from the rim; the length test avoids dividing by zero.
      if (length > 0) painter.drawLine(centre + away / length * kMarkerRadius, centre + away / length * (kMarkerRadius + 6));
    }
    painter.drawText(where, Qt::AlignCenter, QString::number(marker.wave + 1));
  }
  if (!message_.isEmpty()) {
    const QRect box = MessageRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 220, 235));
    painter.drawRect(box);
    painter.setPen(Qt::black);
    // Same flags and text width as MessageRect measured with, so the words wrap as they did there.
    painter.drawText(box.adjusted(4, 2, -4, -2), kMessageFlags, message_);
  }
}

void PreviewView::wheelEvent(QWheelEvent* event) {
  if (repeated_ || side_ <= 0) return;
  // Qt reports 120 for a usual wheel notch; a smaller delta gives zero steps and changes nothing.
  const int steps = event->angleDelta().y() / 120;
  if (steps == 0) return;
  const QPointF at = event->position();
  // The texture point under the pointer stays under it.
  const double tx = static_cast<double>(firstX_) + at.x() / Pixels() * static_cast<double>(extent_);
  const double ty = static_cast<double>(firstY_) + at.y() / Pixels() * static_cast<double>(extent_);
  const double factor = std::pow(1.25, -steps);
  extent_ = std::max<std::int64_t>(1, std::llround(static_cast<double>(extent_) * factor));
  // Clamped twice: first to settle the extent that the new origin is computed from, then to bring
  // that origin into range. In a 400-pixel view at origin 0 and extent 100, one notch up at pixel
  // 200 holds texture point 50: the extent becomes 80 and the origin 50 - 40 = 10.
  Clamp();
  firstX_ = std::llround(tx - at.x() / Pixels() * static_cast<double>(extent_));
  firstY_ = std::llround(ty - at.y() / Pixels() * static_cast<double>(extent_));
  Clamp();
  emit ViewChanged();
  update();
  event->accept();
}

void PreviewView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  for (const Marker& marker : markers_) {
    // A press on a marker returns before a pan can begin, so one press starts only one kind of
    // drag. Where markers overlap, the first in the list is taken.
    if (MarkerRect(marker).contains(event->position())) {
      dragged_ = marker.wave;
      return;
    }
  }
  if (!repeated_) panFrom_ = event->position();
}

void PreviewView::mouseMoveEvent(QMouseEvent* event) {
  if (dragged_) {
    const QPoint texture = TextureAt(event->position());
    emit CentreDragged(*dragged_, texture.x(), texture.y());
    return;
  }
  if (panFrom_) {
    const QPointF moved = event->position() - *panFrom_;
    const auto dx = std::llround(moved.x() * static_cast<double>(extent_) / Pixels());
    const auto dy = std::llround(moved.y() * static_cast<double>(extent_) / Pixels());
    if (dx == 0 && dy == 0) return;
    firstX_ -= dx;
    firstY_ -= dy;
    // Advances only by the whole texture pixels used, so the remainder counts towards the next
    // move. At 4 screen pixels per texture pixel, a move of 5 shifts the view by 1 and leaves 1
    // screen pixel over.
    panFrom_ = *panFrom_ + QPointF(static_cast<double>(dx) * Pixels() / static_cast<double>(extent_),
                                   static_cast<double>(dy) * Pixels() / static_cast<double>(extent_));
    Clamp();
    emit ViewChanged();
    update();
  }
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event) {
  if (dragged_) {
    const QPoint texture = TextureAt(event->position());
    // Sends the release point too, so the final position does not depend on a last move event.
    emit CentreDragged(*dragged_, texture.x(), texture.y());
  }
  dragged_.reset();
  panFrom_.reset();
}

// Replaces Qt's default handling, which would pass the double-click to mousePressEvent and start a
// drag.
void PreviewView::mouseDoubleClickEvent(QMouseEvent*) { Fit(); }

// The smallest extent grows with the width: going from 400 to 800 pixels raises it from 50 to 100.
void PreviewView::resizeEvent(QResizeEvent*) { Clamp(); }
