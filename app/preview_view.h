#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QImage>
#include <QString>
#include <QWidget>

// The Preview page's picture: the part of the texture it shows, as its renderer last gave it, the wave
// centres as numbered markers, and a message in words over it when the fields cannot be previewed.
//
// What it shows is a square of `extent` texture pixels from (firstX, firstY), fitted to its V × V screen
// pixels: screen pixel (u, v) shows texture pixel (firstX + ⌊(2u + 1)·extent/(2V)⌋, likewise for v). The
// wheel zooms about the pointer (down to 8 screen pixels a texture pixel), dragging empty space pans, a
// double-click fits the whole texture again. In the repeated view (a tile shown 2 × 2) the square is two
// tiles wide and fixed.
class PreviewView : public QWidget {
  Q_OBJECT

 public:
  struct Marker {
    int wave = 0;  // 0..3
    int x = 0;
    int y = 0;
  };

  explicit PreviewView(QWidget* parent = nullptr);

  // The texture's side; a new side fits the whole texture.
  void SetTextureSize(int side);
  void SetRepeated(bool repeated);
  void SetMarkers(std::vector<Marker> markers);
  // The picture rendered for the view as it was asked for (its columns and rows).
  void ShowImage(const QImage& image);
  // Words over the picture; empty for none.
  void ShowMessage(const QString& message);

  int Pixels() const { return width(); }
  std::int64_t FirstX() const { return firstX_; }
  std::int64_t FirstY() const { return firstY_; }
  std::int64_t Extent() const { return extent_; }
  int TextureSize() const { return side_; }
  bool Repeated() const { return repeated_; }
  QString Message() const { return message_; }
  // Where the words are shown over the picture; empty when there are none.
  QRect MessageRect() const;
  // Where a marker is drawn, in the view's coordinates (at the border, pointing out, when off the view).
  QRectF MarkerRect(const Marker& marker) const;
  const std::vector<Marker>& Markers() const { return markers_; }
  // The texture coordinate under a point of the view (beyond the edges too).
  QPoint TextureAt(const QPointF& point) const;

 signals:
  // The part shown changed: a new render is wanted.
  void ViewChanged();
  // The user dragged wave `wave`'s marker to texture pixel (x, y).
  void CentreDragged(int wave, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fit();
  void Clamp();
  std::int64_t MinimumExtent() const;

  int side_ = 0;
  bool repeated_ = false;
  std::int64_t firstX_ = 0;
  std::int64_t firstY_ = 0;
  std::int64_t extent_ = 1;
  QImage image_;
  QString message_;
  std::vector<Marker> markers_;
  std::optional<int> dragged_;       // the marker's wave
  std::optional<QPointF> panFrom_;   // where a pan drag last was
};
