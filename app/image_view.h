#pragma once

#include <optional>

#include <QPixmap>
#include <QWidget>

#include "heightfield/gray_picture.h"

// The image control of the window: it holds the picture ("no picture" at start) and shows it at one screen
// pixel per picture pixel from the top-left corner, cut at its edges, or scaled to fill its whole area
// without keeping proportions when stretching is on.
class ImageView : public QWidget {
  Q_OBJECT

 public:
  explicit ImageView(QWidget* parent = nullptr);

  bool hasPicture() const { return picture_.has_value(); }

  // The picture, created first when there is none yet: an empty (0 x 0) one, or one of the control's own
  // size, as the caller needs.
  heightfield::GrayPicture& EmptyPictureIfNone();
  heightfield::GrayPicture& OwnSizePictureIfNone();

  // Only valid while hasPicture().
  const heightfield::GrayPicture& picture() const { return *picture_; }

  void setStretch(bool stretch);

  // While frozen, the view keeps showing what it showed when frozen and does not read the picture, which
  // work on another thread may then change. Thawing shows the picture again.
  void Freeze();
  void Thaw();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<heightfield::GrayPicture> picture_;
  bool stretch_ = false;
  QPixmap frozen_;
};
