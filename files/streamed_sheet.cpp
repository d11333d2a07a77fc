/*
 * Writes a PNG on a thread of its own while the caller is still filling the sheet. That thread
 * pulls rows through a wrapped fillRow, which blocks until RowsReady has announced them; Finish
 * announces the rest, passes progress on from the caller's thread and commits the file. mutex_
 * guards the counters and flags both threads share, and changed_ signals their changes.
 */
#include "files/streamed_sheet.h"

#include <chrono>
#include <utility>

#include "files/atomic_file.h"

namespace {

// How often Finish, waiting, passes on progress and asks whether to stop.
constexpr auto kWaitStep = std::chrono::milliseconds(20);

}  // namespace

// The writing's progress, kept for Finish to pass on, and its question whether to stop.
class StreamedSheet::Watch : public work::ProgressObserver {
 public:
  explicit Watch(StreamedSheet& owner) : owner_(owner) {}
  void Progress(std::int64_t done, std::int64_t) const override {
    const std::lock_guard lock(owner_.mutex_);
    owner_.rowsDone_ = done;
  }
  bool CancelRequested() const override {
    {
      const std::lock_guard lock(owner_.mutex_);
      if (owner_.stop_) return true;
    }
    // Asked after mutex_ is released, so a slow answer holds up neither RowsReady nor Finish.
    return owner_.whole_ && owner_.whole_->CancelRequested();
  }

 private:
  StreamedSheet& owner_;
};

StreamedSheet::StreamedSheet(const QString& fileName, PngRows rows, std::string_view settingsText,
                             const PngTuning& tuning, const work::ProgressObserver* whole)
    : rows_(std::move(rows)), settingsText_(settingsText), tuning_(tuning), whole_(whole),
      file_(std::make_unique<AtomicFile>(fileName)) {
  // A row is read once it is ready, or not at all once the writing is to stop.
  auto fill = std::move(rows_.fillRow);
  rows_.fillRow = [this, fill = std::move(fill)](int y, std::uint8_t* row) {
    {
      std::unique_lock lock(mutex_);
      // After RowsReady(64), rows 0 to 63 pass and row 64 waits. stop_ must end the wait too, or
      // the destructor's join could block forever.
      changed_.wait(lock, [&] { return stop_ || y < ready_; });
      if (stop_) throw work::Cancelled();
    }
    fill(y, row);
  };
  // Started last, since Write uses the wrapped fillRow at once.
  thread_ = std::thread([this] { Write(); });
}

StreamedSheet::~StreamedSheet() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StreamedSheet::Write() {
  std::exception_ptr failure;
  try {
    const Watch watch(*this);
    file_->WriteWith([&](QIODevice& device) { WritePng(rows_, settingsText_, device, &watch, tuning_); });
  } catch (...) {
    // An exception leaving a thread's function would end the program, so it is kept for Finish to
    // rethrow.
    failure = std::current_exception();
  }
  {
    const std::lock_guard lock(mutex_);
    failure_ = failure;
    done_ = true;
  }
  changed_.notify_all();
}

void StreamedSheet::RowsReady(int rows) {
  {
    const std::lock_guard lock(mutex_);
    if (rows <= ready_) return;
    ready_ = rows;
  }
  changed_.notify_all();
}

void StreamedSheet::Finish(const work::ProgressObserver& step) {
  RowsReady(rows_.height);
  std::unique_lock lock(mutex_);
  while (!done_) {
    const std::int64_t rowsDone = rowsDone_;
    lock.unlock();
    // Throwing here leaves the thread running; the destructor stops and joins it.
    if (step.CancelRequested()) throw work::Cancelled();
    step.Progress(rowsDone, rows_.height);
    lock.lock();
    changed_.wait_for(lock, kWaitStep, [&] { return done_; });
  }
  const std::exception_ptr failure = failure_;
  lock.unlock();
  thread_.join();
  if (failure) std::rethrow_exception(failure);
  step.Progress(rows_.height, rows_.height);
  file_->Commit();
}
