/*
 * Hands duplicated file descriptors to a small pool of threads that call fdatasync on them. Begin
 * queues a Sync, Run takes the oldest and marks it done, and Wait sleeps until that mark. One
 * mutex guards the queue and the marks, and one condition variable serves workers and waiters
 * alike.
 */
#include "files/disk_syncs.h"

#include <unistd.h>

#include <system_error>

#include "files/atomic_file.h"

void DiskSyncs::Sync::Wait() const {
  if (!owner_) return;
  std::unique_lock lock(owner_->mutex_);
  owner_->changed_.wait(lock, [this] { return done_; });
}

DiskSyncs::DiskSyncs(int threads) : threads_(threads) {}

DiskSyncs::~DiskSyncs() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    for (const std::shared_ptr<Sync>& sync : queue_) {
      ::close(sync->handle_);
      sync->done_ = true;
    }
    queue_.clear();
  }
  changed_.notify_all();
  for (std::thread& thread : running_) thread.join();
}

std::shared_ptr<const DiskSyncs::Sync> DiskSyncs::Begin(AtomicFile& file) {
  auto sync = std::make_shared<Sync>();
  const int handle = file.handle();
  sync->handle_ = handle >= 0 ? ::dup(handle) : -1;
  if (sync->handle_ < 0) return sync;  // no owner: nothing to wait for, the commit syncs
  sync->owner_ = this;
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(sync);
    if (static_cast<int>(running_.size()) < threads_) {
      try {
        running_.emplace_back([this] { Run(); });
      } catch (const std::system_error&) {
        // fewer threads only wait longer; with none the syncs are dropped and the commits do them
        if (running_.empty()) {
          // The lock has been held since the push, so the last entry is still this sync.
          queue_.pop_back();
          ::close(sync->handle_);
          sync->owner_ = nullptr;
        }
      }
    }
  }
  // Waiters share this variable, so waking just one thread might reach a waiter and leave the
  // workers asleep.
  changed_.notify_all();
  return sync;
}

void DiskSyncs::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopped
    const std::shared_ptr<Sync> sync = std::move(queue_.front());
    queue_.pop_front();
    // Released during the slow disk call, so other threads can queue and finish syncs meanwhile.
    lock.unlock();
    static_cast<void>(::fdatasync(sync->handle_));
    ::close(sync->handle_);
    lock.lock();
    sync->done_ = true;
    changed_.notify_all();
  }
}
