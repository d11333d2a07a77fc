#include "files/loop_pipeline.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <span>
#include <stdexcept>

#include "files/loop_files.h"
#include "heightfield/render.h"
#include "work/pieces_in_order.h"
#include "work/thread_count.h"
#include "work/user_message.h"

namespace {

// About this much memory for a batch's frames, and at most kLargestBatch of them. The frames of a batch
// share their distances, attenuations and cosines (RenderFrames), but each frame in flight is memory the
// system hands out afresh, a fault a page on first touch, which on a virtual machine costs more than
// rendering into it. Whole commands writing 64-frame loops at 1024 as 8-bit PNGs (medians of 5): the rain
// loop took 253 ms with batches of 32, 234 with 16, 223 with 8, 244 with 4; the four-wave loop 438, 437,
// 436 and 478 ms.
constexpr std::int64_t kBatchBytes = std::int64_t{64} << 20;
constexpr int kLargestBatch = 8;
// Frames from this size on are made ready piece by piece, watched, so a stop need not wait for a fresh
// frame's first fill.
constexpr std::int64_t kWatchedFillBytes = std::int64_t{64} << 20;
// How often the calling thread, waiting, passes on progress and asks whether to stop.
constexpr auto kWaitStep = std::chrono::milliseconds(20);

std::int64_t FrameBytes(const heightfield::WaveSettings& settings, std::optional<ExportDepth> depth) {
  const std::int64_t pixels =
      std::int64_t{std::max(0, settings.xTextureSize[0])} * std::max(0, settings.xTextureSize[1]);
  if (!depth) return pixels;
  switch (*depth) {
    case ExportDepth::Bits16: return 2 * pixels;
    case ExportDepth::Float: return 4 * pixels;
    case ExportDepth::Normals: return 8 * pixels;
  }
  return pixels;
}

struct CapturingLog : heightfield::SettingsLog {
  explicit CapturingLog(std::vector<std::string>& lines) : lines(lines) {}
  void AppendLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string>& lines;
};

}  // namespace

struct LoopPipeline::JobState {
  bool done = false;
  LoopJobResult result;
  std::exception_ptr failure;
  std::atomic<std::int64_t> progressDone = 0, progressTotal = 0;
};

struct LoopPipeline::Slot {
  int frame = -1;
  bool rendered = false;
  std::unique_ptr<JobState[]> jobs;
};

// The render's progress over the batch, and its question whether to stop.
class LoopPipeline::RenderWatch : public work::ProgressObserver {
 public:
  explicit RenderWatch(LoopPipeline& owner) : owner_(owner) {}
  void Progress(std::int64_t done, std::int64_t total) const override {
    {
      const std::lock_guard lock(owner_.mutex_);
      owner_.batchDone_ = done;
      owner_.batchTotal_ = std::max<std::int64_t>(1, total);
    }
    owner_.changed_.notify_all();
  }
  bool CancelRequested() const override {
    return owner_.stop_ || (owner_.whole_ && owner_.whole_->CancelRequested());
  }

 private:
  LoopPipeline& owner_;
};

class LoopPipeline::JobWatch : public work::ProgressObserver {
 public:
  JobWatch(LoopPipeline& owner, JobState& state) : owner_(owner), state_(state) {}
  void Progress(std::int64_t done, std::int64_t total) const override {
    state_.progressTotal = total;
    state_.progressDone = done;
  }
  bool CancelRequested() const override {
    return owner_.stop_ || (owner_.whole_ && owner_.whole_->CancelRequested());
  }

 private:
  LoopPipeline& owner_;
  JobState& state_;
};

LoopPipeline::LoopPipeline(const heightfield::WaveSettings& settings, std::optional<ExportDepth> depth, int first,
                           int last, int jobsPerFrame, Job job, heightfield::SettingsLog& log,
                           std::string_view decimalSeparator, const work::ProgressObserver* whole)
    : settings_(settings), depth_(depth), first_(first), last_(last), jobsPerFrame_(jobsPerFrame),
      job_(std::move(job)), log_(log), separator_(decimalSeparator), whole_(whole) {
  const int frames = last - first + 1;
  const int workers = work::CoreCount();
  const std::int64_t byBudget = kBatchBytes / std::max<std::int64_t>(1, FrameBytes(settings, depth));
  batch_ = static_cast<int>(std::clamp<std::int64_t>(byBudget, 1, std::min(kLargestBatch, frames)));
  // A batch being rendered while the workers still hold a frame each of the one before.
  slotCount_ = std::min(frames, batch_ + workers);
  slots_.resize(static_cast<std::size_t>(slotCount_));
  const auto count = static_cast<std::size_t>(slotCount_);
  if (!depth) pictures_.resize(count);
  else if (*depth == ExportDepth::Bits16) levels_.resize(count);
  else if (*depth == ExportDepth::Float) floats_.resize(count);
  else doubles_.resize(count);
  nextJobFrame_ = jobsPerFrame > 0 ? first : last + 1;
  try {
    threads_.emplace_back([this] { Render(); });
    for (int w = 0; w < std::min(workers, frames * std::max(jobsPerFrame, 0)); ++w)
      threads_.emplace_back([this] { Work(); });
  } catch (...) {
    stop_ = true;
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    throw;
  }
}

LoopPipeline::~LoopPipeline() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

LoopPipeline::Slot& LoopPipeline::SlotOf(int frame) {
  return slots_[static_cast<std::size_t>((frame - first_) % slotCount_)];
}

LoopFrame LoopPipeline::FrameIn(int frame) const {
  const auto slot = static_cast<std::size_t>((frame - first_) % slotCount_);
  LoopFrame view;
  view.index = frame;
  if (!depth_) view.picture = &pictures_[slot];
  else if (*depth_ == ExportDepth::Bits16) view.levels = &levels_[slot];
  else if (*depth_ == ExportDepth::Float) view.floats = &floats_[slot];
  else view.doubles = &doubles_[slot];
  return view;
}

template <class Target>
void LoopPipeline::RenderBatch(std::vector<Target>& kept, int from, int count) {
  // The batch's frames lent from their slots (moving keeps their memory, already the right size, so the
  // render repaints it in place) and given back rendered.
  std::vector<Target> targets(static_cast<std::size_t>(count));
  const auto slotOf = [&](int i) { return static_cast<std::size_t>((from + i - first_) % slotCount_); };
  for (int i = 0; i < count; ++i) targets[static_cast<std::size_t>(i)] = std::move(kept[slotOf(i)]);
  struct GiveBack {
    std::vector<Target>& targets;
    std::vector<Target>& kept;
    const decltype(slotOf)& at;
    ~GiveBack() {
      for (std::size_t i = 0; i < targets.size(); ++i) kept[at(static_cast<int>(i))] = std::move(targets[i]);
    }
  } giveBack{targets, kept, slotOf};
  RenderWatch watch(*this);
  if (FrameBytes(settings_, depth_) >= kWatchedFillBytes)
    for (Target& target : targets) heightfield::MakeRoom(settings_, target, &watch);
  heightfield::DiscardingLog discard;
  CapturingLog capture(peakLines_);
  heightfield::SettingsLog& log = from == first_ ? static_cast<heightfield::SettingsLog&>(capture) : discard;
  heightfield::RenderFrames(settings_, from, std::span<Target>(targets), log, separator_, &watch);
}

void LoopPipeline::Render() {
  for (int next = first_; next <= last_;) {
    const int count = std::min(batch_, last_ - next + 1);
    {
      std::unique_lock lock(mutex_);
      // Frame f takes the slot of frame f − slotCount_, free once that one is released.
      changed_.wait(lock, [&] { return stop_ || next + count - 1 - first_ < released_ + slotCount_; });
      if (stop_) return;
      batchFirst_ = next;
      batchCount_ = count;
      batchDone_ = 0;
      batchTotal_ = 1;
    }
    const auto rendered = [&](int upTo) {
      const std::lock_guard lock(mutex_);
      for (int frame = next; frame < upTo; ++frame) {
        Slot& slot = SlotOf(frame);
        slot.frame = frame;
        slot.rendered = true;
        slot.jobs = std::make_unique<JobState[]>(static_cast<std::size_t>(std::max(jobsPerFrame_, 1)));
      }
      firstBatchDone_ = true;
    };
    const auto failed = [&](int frame, std::string message) {
      const std::lock_guard lock(mutex_);
      fault_.emplace(frame, std::move(message));
      firstBatchDone_ = true;
    };
    try {
      if (!depth_) RenderBatch(pictures_, next, count);
      else if (*depth_ == ExportDepth::Bits16) RenderBatch(levels_, next, count);
      else if (*depth_ == ExportDepth::Float) RenderBatch(floats_, next, count);
      else RenderBatch(doubles_, next, count);
      rendered(next + count);
    } catch (const heightfield::FrameFault& fault) {
      // The frames before the faulting one are complete: they are written before the fault is told.
      rendered(fault.frame());
      failed(fault.frame(), work::UserMessage(fault.what()));
    } catch (const work::Cancelled&) {
      const std::lock_guard lock(mutex_);
      renderCancelled_ = true;
    } catch (const std::bad_alloc&) {
      failed(next, "Not enough memory to complete the command.");
    } catch (const std::runtime_error& error) {
      failed(next, work::UserMessage(error.what()));
    } catch (...) {
      const std::lock_guard lock(mutex_);
      renderFailure_ = std::current_exception();
    }
    changed_.notify_all();
    {
      const std::lock_guard lock(mutex_);
      if (fault_ || renderCancelled_ || renderFailure_) return;
    }
    next += count;
  }
}

void LoopPipeline::Work() {
  // A frame a worker: each file's encoder keeps to this thread and keeps its buffers for the next frame.
  const work::PiecesOnThisThread oneThread;
  for (;;) {
    int frame = 0, job = 0;
    JobState* state = nullptr;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        if (stop_ || nextJobFrame_ > last_ || (fault_ && nextJobFrame_ >= fault_->first)) return true;
        const Slot& slot = SlotOf(nextJobFrame_);
        return slot.frame == nextJobFrame_ && slot.rendered;
      });
      if (stop_ || nextJobFrame_ > last_ || (fault_ && nextJobFrame_ >= fault_->first)) return;
      frame = nextJobFrame_;
      job = nextJob_;
      state = &SlotOf(frame).jobs[static_cast<std::size_t>(job)];
      if (++nextJob_ == jobsPerFrame_) {
        nextJob_ = 0;
        ++nextJobFrame_;
      }
    }
    try {
      const JobWatch watch(*this, *state);
      job_(job, FrameIn(frame), state->result, watch);
    } catch (...) {
      state->failure = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      state->done = true;
    }
    changed_.notify_all();
  }
}

void LoopPipeline::ThrowIfStopped() {
  if (whole_ && whole_->CancelRequested()) throw work::Cancelled();
  if (renderCancelled_) throw work::Cancelled();
  if (renderFailure_) std::rethrow_exception(renderFailure_);
}

void LoopPipeline::ForwardLog() {
  if (logForwarded_ || !firstBatchDone_) return;
  logForwarded_ = true;
  for (const std::string& line : peakLines_) log_.AppendLine(line);
}

template <class Done>
void LoopPipeline::WaitFor(Done&& done, const std::function<void()>& report) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ForwardLog();
    ThrowIfStopped();
    if (done()) return;
    lock.unlock();
    report();
    lock.lock();
    if (done()) continue;
    changed_.wait_for(lock, kWaitStep);
  }
}

void LoopPipeline::WaitRendered(int frame, const work::ProgressObserver& step) {
  WaitFor(
      [&] {
        if (fault_ && fault_->first == frame) {
          ForwardLog();
          throw LoopFrameError(frame, fault_->second);
        }
        const Slot& slot = SlotOf(frame);
        return slot.frame == frame && slot.rendered;
      },
      [&] {
        // The share of this frame the batch has rendered, the batch's frames taken as equal.
        std::int64_t done = 0;
        {
          const std::lock_guard lock(mutex_);
          if (frame < batchFirst_ || frame >= batchFirst_ + batchCount_) return;
          const double frames = static_cast<double>(batchDone_) / static_cast<double>(batchTotal_) * batchCount_;
          done = static_cast<std::int64_t>(std::clamp(frames - (frame - batchFirst_), 0.0, 1.0) * 1000);
        }
        step.Progress(done, 1000);
      });
  step.Progress(1000, 1000);
}

LoopJobResult LoopPipeline::Take(int frame, int job, const work::ProgressObserver& step) {
  JobState* state = nullptr;
  {
    const std::lock_guard lock(mutex_);
    const Slot& slot = SlotOf(frame);
    if (slot.frame != frame || !slot.rendered) throw std::logic_error("a loop's job taken before its frame was rendered");
    state = &slot.jobs[static_cast<std::size_t>(job)];
  }
  WaitFor(
      [&] { return state->done; },
      [&] {
        const std::int64_t total = state->progressTotal;
        if (total > 0) step.Progress(state->progressDone, total);
      });
  if (state->failure) std::rethrow_exception(state->failure);
  step.Progress(1, 1);  // done, whatever the job last told
  return std::move(state->result);
}

void LoopPipeline::Release(int frame) {
  {
    const std::lock_guard lock(mutex_);
    Slot& slot = SlotOf(frame);
    slot.rendered = false;
    slot.jobs.reset();
    released_ = frame - first_ + 1;
  }
  changed_.notify_all();
}
