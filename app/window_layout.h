#pragma once

#include <initializer_list>

#include <QFont>

class QTabWidget;
class QWidget;

// How the stored layout of the window (Unit1.ui: absolute positions and sizes, measured for Tahoma at 8
// points on a screen of 96 pixels per inch) is drawn on this screen.

// The window's font at this screen's resolution; where Tahoma is missing, a sans-serif of similar width.
QFont WindowFont();

// How much larger than stored the layout is drawn: `window`'s font height at this screen's resolution over
// its height at the stored one. 1 on an ordinary screen.
double LayoutScale(const QWidget& window);

// Scales the controls on `window` and on the pages of `pages` by `factor`, and the window with them. The
// pages themselves are placed by their page controls.
void ScaleLayout(QWidget& window, std::initializer_list<QTabWidget*> pages, double factor);

// Labels grow, never shrink, to show their whole captions: their stored widths were measured in Tahoma, and a
// font of other proportions would cut them ("Gain" in 21 pixels).
void WidenLabelsToCaptions(QWidget& window);

// Tabs about as narrow as the layout's own platform drew them, side by side without scroll arrows.
void FitTabsSideBySide(QTabWidget& pages);
