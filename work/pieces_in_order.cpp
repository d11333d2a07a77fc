#include "work/pieces_in_order.h"
#include "work/thread_count.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace work {

namespace {

struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  int window = 1;
  int nextToMake = 0;
  int taken = 0;  // pieces taken so far
  bool stop = false;
  std::exception_ptr failure;
  struct Slot {
    bool ready = false;
    Piece piece;
  };
  std::vector<Slot> slots;  // piece k in slot k % window
};

void Work(Shared& s, int worker, const std::function<void(int, int, Piece&)>& make) {
  Piece piece;
  for (;;) {
    int index = 0;
    {
      std::unique_lock lock(s.mutex);
      if (s.stop || s.nextToMake >= s.count) return;
      index = s.nextToMake++;
      // Its slot is free once the piece a window before it has been taken.
      s.changed.wait(lock, [&] { return s.stop || index < s.taken + s.window; });
      if (s.stop) return;
      // The slot's old buffer, to be written over: its capacity is what a piece needs.
      piece.swap(s.slots[static_cast<std::size_t>(index % s.window)].piece);
    }
    try {
      piece.clear();
      make(worker, index, piece);
    } catch (...) {
      const std::lock_guard lock(s.mutex);
      if (!s.failure) s.failure = std::current_exception();
      s.stop = true;
      s.changed.notify_all();
      return;
    }
    const std::lock_guard lock(s.mutex);
    auto& slot = s.slots[static_cast<std::size_t>(index % s.window)];
    slot.piece.swap(piece);
    slot.ready = true;
    s.changed.notify_all();
  }
}

// Stops and joins the threads on every way out.
class Threads {
 public:
  explicit Threads(Shared& shared) : shared_(shared) {}
  ~Threads() {
    {
      const std::lock_guard lock(shared_.mutex);
      shared_.stop = true;
      shared_.changed.notify_all();
    }
    for (auto& thread : threads_) thread.join();
  }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;
  void Start(std::thread thread) { threads_.push_back(std::move(thread)); }

 private:
  Shared& shared_;
  std::vector<std::thread> threads_;
};

thread_local bool onThisThread = false;
// Released when the outermost scope ends, while the thread's own objects (libdeflate's kept compressors
// among them) still stand.
thread_local std::vector<std::function<void()>> atEnd;

}  // namespace

PiecesOnThisThread::PiecesOnThisThread() : outer_(onThisThread) { onThisThread = true; }

PiecesOnThisThread::~PiecesOnThisThread() {
  onThisThread = outer_;
  if (outer_) return;
  std::vector<std::function<void()>> releases;
  releases.swap(atEnd);
  for (auto& release : releases) release();
}

bool PiecesOnThisThread::Active() { return onThisThread; }

void PiecesOnThisThread::AtEnd(std::function<void()> release) { atEnd.push_back(std::move(release)); }

int ThreadsForPieces(int pieces) {
  if (onThisThread) return 1;
  const int cores = CoreCount();
  return std::clamp(cores, 1, std::max(1, pieces));
}

void MakePiecesInOrder(int count, int threads, const std::function<void(int worker, int index, Piece& piece)>& make,
                       const std::function<void(int index, Piece& piece)>& take) {
  if (count <= 0) return;
  if (threads <= 1) {
    Piece piece;
    for (int index = 0; index < count; ++index) {
      piece.clear();
      make(0, index, piece);
      take(index, piece);
    }
    return;
  }
  Shared s;
  s.count = count;
  s.window = 2 * threads;
  s.slots.resize(static_cast<std::size_t>(s.window));
  Piece piece;
  Threads workers(s);
  for (int t = 0; t < threads; ++t) workers.Start(std::thread(Work, std::ref(s), t, std::cref(make)));
  for (int index = 0; index < count; ++index) {
    {
      std::unique_lock lock(s.mutex);
      auto& slot = s.slots[static_cast<std::size_t>(index % s.window)];
      s.changed.wait(lock, [&] { return slot.ready || s.failure; });
      if (s.failure) std::rethrow_exception(s.failure);
      piece.swap(slot.piece);
      slot.ready = false;
    }
    take(index, piece);
    {
      // The taken piece's buffer goes back to its slot for a later piece to reuse.
      const std::lock_guard lock(s.mutex);
      s.slots[static_cast<std::size_t>(index % s.window)].piece.swap(piece);
      s.taken = index + 1;
      s.changed.notify_all();
    }
  }
}

}  // namespace work
