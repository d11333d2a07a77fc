#pragma once

#include <cstdint>
#include <functional>

#include <QString>
#include <QTimer>
#include <QWidget>

#include "heightfield/settings_log.h"
#include "settings/settings_source.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class PreviewRenderer;
class PreviewView;
struct PreviewResult;

// The Preview page beside "Image1": at every moment what Draw would make of the fields as they are now,
// exact at every pixel it shows, rendered off the GUI thread, newest change first. It never logs, never
// opens an error box and never touches the picture of "Image1": a text that does not convert or settings
// that fault show in words over the last good preview. Its controls (view, shading strength, frame and
// Play) sit in the page control's tab row while the page is shown. The "Ripple map" view shows what an
// engine plays instead: the rain's ripple map run through its shader (heightfield/ripple_playback.h) at
// the frame shown.
class PreviewPage : public QObject {
  Q_OBJECT

 public:
  // `source` is the window's fields; `moveCentre` puts a dragged wave's centre into its fields.
  PreviewPage(QTabWidget* pages, const QRect& area, const settings::SettingsSource& source,
              std::function<void(int wave, int x, int y)> moveCentre);
  ~PreviewPage() override;

  // A field or check box changed: a new preview is wanted (coalesced, never waited for).
  void Schedule();

  PreviewView* View() const { return view_; }
  QWidget* Page() const { return page_; }
  // The id of the newest render asked for, and of the one shown (or refused in words): equal once the
  // preview shows the fields as they are.
  std::uint64_t Requested() const { return requested_; }
  std::uint64_t Shown() const { return shown_; }
  bool UpToDate() const { return !pending_ && shown_ == requested_; }

 private:
  void Update();
  void Show(const PreviewResult& result);
  void Refuse(const QString& message);
  void FollowCurrentPage();

  QTabWidget* pages_;
  QWidget* page_ = nullptr;
  PreviewView* view_ = nullptr;
  QWidget* controls_ = nullptr;
  QComboBox* mode_ = nullptr;
  QLineEdit* strength_ = nullptr;
  QPushButton* play_ = nullptr;
  QSlider* frame_ = nullptr;
  QTimer playing_;
  PreviewRenderer* renderer_ = nullptr;
  const settings::SettingsSource& source_;
  std::function<void(int, int, int)> moveCentre_;
  bool pending_ = false;
  std::uint64_t requested_ = 0;
  std::uint64_t shown_ = 0;
  double framesPerSecond_ = 30;
  QString strobing_;  // what strobes in the loop of the settings last rendered, in words; empty when nothing does
};
