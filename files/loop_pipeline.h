#pragma once

// The frames of a loop rendered ahead and worked on by all cores at once, for WriteLoop: a thread renders
// the frames in order, a batch at a time (heightfield::RenderFrames, which shares the batch's common work
// and spreads each batch over every core); workers, one a core, do each rendered frame's jobs (a file
// encoded, a flipbook cell filled, an animated file's frame compressed), each job whole on its worker; and
// the calling thread takes every frame's jobs in order, as WriteLoop tells the person watching, so files
// take their places in order and an animated file's frames are written in order.
//
// At most a batch and a frame a worker are held at once, whatever the loop's length: a frame's samples go
// back to be rendered into once the calling thread has taken its jobs.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "files/atomic_file.h"
#include "files/disk_syncs.h"
#include "files/height_export.h"
#include "heightfield/gray_picture.h"
#include "heightfield/height_map.h"
#include "heightfield/settings_log.h"
#include "heightfield/wave_settings.h"
#include "picture/gif/animated_gif.h"
#include "picture/png/animated_png.h"
#include "work/progress.h"

// One rendered frame, in the samples of the loop's depth (the others are null).
struct LoopFrame {
  int index = 0;
  const heightfield::GrayPicture* picture = nullptr;             // 8-bit
  const heightfield::HeightMap<std::uint16_t>* levels = nullptr;  // ExportDepth::Bits16
  const heightfield::HeightMap<float>* floats = nullptr;          // ExportDepth::Float
  const heightfield::HeightMap<double>* doubles = nullptr;        // ExportDepth::Normals
};

// What a job leaves for the calling thread: a file written beside its target, or an animated file's frame.
struct LoopJobResult {
  std::unique_ptr<AtomicFile> file;
  std::shared_ptr<const DiskSyncs::Sync> synced;  // the file's bytes on their way to the disk
  ApngFrame png;
  GifFrame gif;
};

class LoopPipeline {
 public:
  // Job `job` of `frame`, run on a worker: reports its progress to `progress` and asks it whether to stop
  // (it says so for a cancel and once the pipeline stops).
  using Job = std::function<void(int job, const LoopFrame& frame, LoopJobResult& result,
                                 const work::ProgressObserver& progress)>;

  // Starts rendering frames `first` to `last` of the loop `settings` describe, at `depth` (none: 8-bit),
  // each with `jobsPerFrame` jobs. The peak line goes to `log` from the first batch, on the calling thread
  // (in WaitRendered). `whole` answers for cancel and may be null.
  LoopPipeline(const heightfield::WaveSettings& settings, std::optional<ExportDepth> depth, int first, int last,
               int jobsPerFrame, Job job, heightfield::SettingsLog& log, std::string_view decimalSeparator,
               const work::ProgressObserver* whole);
  // Stops every thread and waits for them; results not taken are dropped (a file not committed is removed).
  ~LoopPipeline();
  LoopPipeline(const LoopPipeline&) = delete;
  LoopPipeline& operator=(const LoopPipeline&) = delete;

  // Waits until `frame` is rendered, telling `step` how far its render is. Throws LoopFrameError when the
  // frame cannot be rendered (the frames before it were), work::Cancelled when asked to stop.
  void WaitRendered(int frame, const work::ProgressObserver& step);

  // Waits until job `job` of `frame` is done, telling `step` how far it is, and hands its result over; its
  // failure is thrown here. Throws work::Cancelled when asked to stop.
  LoopJobResult Take(int frame, int job, const work::ProgressObserver& step);

  // Every job of `frame` is taken: its samples go back to be rendered into.
  void Release(int frame);

 private:
  struct JobState;
  struct Slot;
  class RenderWatch;
  class JobWatch;

  void Render();
  template <class Target>
  void RenderBatch(std::vector<Target>& kept, int from, int count);
  void Work();
  LoopFrame FrameIn(int frame) const;
  Slot& SlotOf(int frame);
  // Throws Cancelled when the whole asks to stop or the render was cancelled, and rethrows a failure that
  // belongs to no frame; with the lock held.
  void ThrowIfStopped();
  void ForwardLog();
  // Waits, with the lock, until done() (asked with the lock held), calling report() without it between.
  template <class Done>
  void WaitFor(Done&& done, const std::function<void()>& report);

  const heightfield::WaveSettings& settings_;
  std::optional<ExportDepth> depth_;
  int first_, last_, jobsPerFrame_;
  Job job_;
  heightfield::SettingsLog& log_;
  std::string_view separator_;
  const work::ProgressObserver* whole_;
  int batch_ = 1;  // frames rendered at once
  int slotCount_ = 1;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> stop_ = false;
  std::vector<Slot> slots_;
  std::vector<heightfield::GrayPicture> pictures_;
  std::vector<heightfield::HeightMap<std::uint16_t>> levels_;
  std::vector<heightfield::HeightMap<float>> floats_;
  std::vector<heightfield::HeightMap<double>> doubles_;
  int released_ = 0;        // frames first_ .. first_ + released_ − 1 are released
  int nextJobFrame_ = 0;    // the next job a worker takes, in frame and job order
  int nextJob_ = 0;
  // The batch being rendered and how far it is.
  int batchFirst_ = 0, batchCount_ = 0;
  std::int64_t batchDone_ = 0, batchTotal_ = 1;
  std::vector<std::string> peakLines_;  // the first batch's log, until told
  bool firstBatchDone_ = false, logForwarded_ = false;
  std::optional<std::pair<int, std::string>> fault_;  // the frame that cannot be rendered, and why
  bool renderCancelled_ = false;
  std::exception_ptr renderFailure_;
  std::vector<std::thread> threads_;
};
