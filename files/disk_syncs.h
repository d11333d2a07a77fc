#pragma once

// Files' bytes put on the disk by threads of their own. A loop's files are committed one after the other
// on one thread, and each commit waits until the disk holds the file's bytes: one at a time, those waits
// added up to as much as the rest of the command (64 sixteen-bit frames at 1024, 128 MiB: about 150 ms of
// the 380, every core idle meanwhile). Begun as each file is written, they overlap the work and each
// other, and a commit finds little left to wait for.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AtomicFile;

class DiskSyncs {
 public:
  // One file's sync, waited for before its commit.
  class Sync {
   public:
    // Returns once the bytes written before Begin are on the disk, or the sync has failed (the commit
    // then tries again, and tells of a failure).
    void Wait() const;

   private:
    friend class DiskSyncs;
    int handle_ = -1;  // a copy of the file's, so the file may go whatever becomes of the sync
    bool done_ = false;
    DiskSyncs* owner_ = nullptr;
  };

  // `threads` threads, started as they are first needed.
  explicit DiskSyncs(int threads);
  // Waits for the syncs under way; those not begun are dropped.
  ~DiskSyncs();
  DiskSyncs(const DiskSyncs&) = delete;
  DiskSyncs& operator=(const DiskSyncs&) = delete;

  // Begins putting the bytes written so far to `file` on the disk; may be called on any thread.
  std::shared_ptr<const Sync> Begin(AtomicFile& file);

 private:
  void Run();

  int threads_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<std::shared_ptr<Sync>> queue_;
  bool stop_ = false;
  std::vector<std::thread> running_;
};
