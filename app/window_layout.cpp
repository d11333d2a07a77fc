#include "app/window_layout.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QLabel>
#include <QProxyStyle>
#include <QTabBar>
#include <QTabWidget>

namespace {

// Tahoma at 8 points is 11 pixels, 13 pixels high, on a screen of 96 pixels per inch: the resolution the
// layout's positions and sizes are stored for.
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

// So that "Wave1" to "Wave4" and "Rain" sit side by side in the narrow page control: with no scroll arrows,
// a roomier style would push "Rain" out of reach.
class NarrowTabs : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    return metric == PM_TabBarTabHSpace ? std::min(value, 12) : value;
  }
};

}  // namespace

QFont WindowFont() { return WindowFont(false); }

double LayoutScale(const QWidget& window) {
  // The window font's measured height against the height the same family has at the stored resolution, so
  // a fallback family of other proportions does not by itself grow or shrink the layout.
  const int storedHeight = QFontMetrics(WindowFont(true)).height();
  const int fontHeight = QFontMetrics(window.font()).height();
  return storedHeight > 0 && fontHeight > 0 ? static_cast<double>(fontHeight) / storedHeight : 1.0;
}

void ScaleLayout(QWidget& window, std::initializer_list<QTabWidget*> pages, double factor) {
  if (factor == 1.0) return;
  auto scaleChildren = [factor](QWidget* parent) {
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      child->setGeometry(Scaled(child->geometry(), factor));
  };
  scaleChildren(&window);
  for (QTabWidget* control : pages)
    for (int i = 0; i < control->count(); ++i) scaleChildren(control->widget(i));
  window.resize(Scaled(QRect(QPoint(), window.size()), factor).size());
}

void WidenLabelsToCaptions(QWidget& window) {
  for (QLabel* label : window.findChildren<QLabel*>())
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
}

void FitTabsSideBySide(QTabWidget& pages) {
  pages.setUsesScrollButtons(false);
  auto* narrowTabs = new NarrowTabs;
  narrowTabs->setParent(pages.tabBar());
  pages.tabBar()->setStyle(narrowTabs);
  pages.tabBar()->setExpanding(false);
}
