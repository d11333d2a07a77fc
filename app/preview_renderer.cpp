#include "app/preview_renderer.h"

#include <utility>

#include <QMetaObject>

#include "heightfield/height_map.h"
#include "heightfield/relief_shading.h"
#include "heightfield/ripple_playback.h"
#include "numbers/floating_point_faults.h"

namespace {

// Stops a render once a newer job is waiting, or the renderer is going away.
class Superseded : public work::ProgressObserver {
 public:
  Superseded(const std::mutex& mutex, const std::uint64_t& latest, const bool& stopping, std::uint64_t id)
      : mutex_(mutex), latest_(latest), stopping_(stopping), id_(id) {}
  bool CancelRequested() const override {
    const std::lock_guard lock(const_cast<std::mutex&>(mutex_));
    return stopping_ || latest_ != id_;
  }

 private:
  const std::mutex& mutex_;
  const std::uint64_t& latest_;
  const bool& stopping_;
  std::uint64_t id_;
};

QImage GrayImage(const std::vector<std::uint8_t>& gray, int width, int height) {
  QImage image(width, height, QImage::Format_Grayscale8);
  for (int y = 0; y < height; ++y)
    std::copy_n(gray.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), width, image.scanLine(y));
  return image;
}

// The picture a job asks for, rendered on the calling thread: Draw's grays at the job's texture pixels,
// or their shaded relief.
PreviewResult RenderPreview(const PreviewJob& job, const work::ProgressObserver& observer) {
  PreviewResult result;
  result.id = job.id;
  const int width = static_cast<int>(job.columns.size());
  const int height = static_cast<int>(job.rows.size());
  if (job.rippleMap) {
    std::vector<std::uint8_t> gray;
    try {
      heightfield::RenderRipplePlayback(job.settings, job.frame, job.columns, job.rows, gray, &observer);
    } catch (const numbers::FloatingPointError& error) {
      result.fault = heightfield::ViewFault{-1, -1, error.fault()};  // in the peak the shader divides by
      return result;
    } catch (const std::range_error& error) {
      result.refusal = error.what();
      return result;
    }
    result.image = GrayImage(gray, width, height);
    return result;
  }
  if (!job.shaded) {
    std::vector<std::uint8_t> gray;
    result.fault = heightfield::RenderView(job.settings, job.frame, job.columns, job.rows, gray, &observer);
    if (!result.fault) result.image = GrayImage(gray, width, height);
    return result;
  }
  // Each pixel shown is lit by the slopes at its own texture pixel, one texture pixel across (to the next
  // column and row, across the edge on a tile, none at the last otherwise): the heights of every texture
  // pixel shown and of its neighbours, whatever the view's scale.
  const int side = job.settings.xTextureSize[0];
  const auto next = [&](std::int32_t c) { return job.settings.xTile ? (c + 1) % side : std::min(c + 1, side - 1); };
  std::vector<std::int32_t> columns, rows;
  for (const std::int32_t c : job.columns) columns.insert(columns.end(), {c, next(c)});
  for (const std::int32_t r : job.rows) rows.insert(rows.end(), {r, next(r)});
  std::vector<double> heights;
  result.fault = heightfield::RenderView(job.settings, job.frame, columns, rows, heights, &observer);
  if (result.fault) return result;
  const std::size_t stride = columns.size();
  std::vector<std::uint8_t> gray(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t j = 0; j < static_cast<std::size_t>(height); ++j)
    for (std::size_t i = 0; i < static_cast<std::size_t>(width); ++i) {
      const double here = heights[2 * j * stride + 2 * i];
      const double right = heights[2 * j * stride + 2 * i + 1];
      const double below = heights[(2 * j + 1) * stride + 2 * i];
      gray[j * static_cast<std::size_t>(width) + i] =
          heightfield::ReliefGray(job.strength * (right - here), job.strength * (here - below));
    }
  result.image = GrayImage(gray, width, height);
  return result;
}

}  // namespace

PreviewRenderer::PreviewRenderer(QObject* parent) : QObject(parent) {
  qRegisterMetaType<PreviewResult>();
  worker_ = std::thread([this] { Run(); });
}

PreviewRenderer::~PreviewRenderer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

std::uint64_t PreviewRenderer::Request(PreviewJob job) {
  std::uint64_t id = 0;
  {
    const std::lock_guard lock(mutex_);
    id = ++latest_;
    job.id = id;
    waiting_ = std::move(job);
  }
  wake_.notify_all();
  return id;
}

std::uint64_t PreviewRenderer::LatestRequested() const {
  const std::lock_guard lock(mutex_);
  return latest_;
}

void PreviewRenderer::Run() {
  for (;;) {
    PreviewJob job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
      if (stopping_) return;
      job = std::move(*waiting_);
      waiting_.reset();
    }
    const Superseded observer(mutex_, latest_, stopping_, job.id);
    PreviewResult result;
    try {
      result = RenderPreview(job, observer);
    } catch (const work::Cancelled&) {
      continue;  // a newer job is waiting
    } catch (const std::exception&) {
      continue;  // settings the window will refuse in words before asking again
    }
    // Delivered on the GUI thread; a result older than the newest request is still shown until the newest
    // arrives, which keeps a drag fluid.
    QMetaObject::invokeMethod(this, [this, result = std::move(result)] { emit Rendered(result); }, Qt::QueuedConnection);
  }
}
