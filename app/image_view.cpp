#include "app/image_view.h"

#include <algorithm>

#include <QPainter>

#include "app/gray_image.h"

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

heightfield::GrayPicture& ImageView::EmptyPictureIfNone() {
  if (!picture_) picture_.emplace();
  return *picture_;
}

heightfield::GrayPicture& ImageView::OwnSizePictureIfNone() {
  if (!picture_) picture_.emplace(width(), height(), std::uint8_t{0});
  return *picture_;
}

void ImageView::setStretch(bool stretch) {
  if (stretch_ == stretch) return;
  stretch_ = stretch;
  update();
}

void ImageView::Freeze() { frozen_ = grab(); }

void ImageView::Thaw() {
  frozen_ = QPixmap();
  update();
}

void ImageView::paintEvent(QPaintEvent*) {
  if (!frozen_.isNull()) {
    QPainter(this).drawPixmap(0, 0, frozen_);
    return;
  }
  if (!picture_ || picture_->width() == 0 || picture_->height() == 0) return;
  const heightfield::GrayPicture& picture = *picture_;
  const QImage image = GrayImageView(picture);
  QPainter painter(this);
  if (stretch_) {
    // Nearest-pixel scaling, so a height map's gray levels stay as rendered.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), image);
  } else {
    // Only the part that fits is handed to the painter: a 16K picture need not be converted whole.
    const QRect visible(0, 0, std::min(picture.width(), width()), std::min(picture.height(), height()));
    painter.drawImage(QPoint(0, 0), image, visible);
  }
}
