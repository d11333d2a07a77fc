#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QObject>

#include "heightfield/view_render.h"
#include "heightfield/wave_settings.h"

// What a preview asks to be rendered: the settings as the fields hold them, the frame, and the texture
// pixels each screen pixel shows (heightfield::ViewCoordinates), as gray levels or lit relief, or as the
// ripple map's shader plays them (heightfield::RenderRipplePlayback).
struct PreviewJob {
  std::uint64_t id = 0;
  heightfield::WaveSettings settings;
  int frame = 0;
  std::vector<std::int32_t> columns;
  std::vector<std::int32_t> rows;
  bool shaded = false;
  double strength = 1;
  bool rippleMap = false;
};

struct PreviewResult {
  std::uint64_t id = 0;
  QImage image;  // Grayscale8, columns × rows; null when the render faulted
  std::optional<heightfield::ViewFault> fault;
  std::string refusal;  // why nothing could be rendered, in words (a shader constant beyond a float)
};

// Renders previews on a thread of its own, latest first: a job asked for while another renders makes that
// one stop at its next check and be dropped, and only the newest job waiting is taken. Results come back
// on the GUI thread through Rendered. Asking never waits for a render.
class PreviewRenderer : public QObject {
  Q_OBJECT

 public:
  explicit PreviewRenderer(QObject* parent = nullptr);
  ~PreviewRenderer() override;

  // Queues `job` in place of any job not yet started; returns its id.
  std::uint64_t Request(PreviewJob job);

  // The id of the newest job asked for.
  std::uint64_t LatestRequested() const;

 signals:
  void Rendered(const PreviewResult& result);

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<PreviewJob> waiting_;
  std::uint64_t latest_ = 0;
  bool stopping_ = false;
  std::thread worker_;
};
