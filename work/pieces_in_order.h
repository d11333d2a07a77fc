#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace work {

// Pieces of a file made on several threads at once and taken, in order, on the calling thread: the way the
// encoders compress a picture's strips or blocks on all cores and still write them one after the other.
// Only a window of pieces is ever made ahead of the one being taken (two a thread), so the memory held
// does not grow with the picture.

using Piece = std::vector<std::uint8_t>;

// Calls make(worker, index, piece) for every index from 0 to count − 1, on `threads` threads (worker is
// the thread's number, 0 to threads − 1, for scratch memory of its own; piece comes in empty or holding an
// earlier piece's bytes, to be reused), and take(index, piece) on the calling thread for each index in
// order, as soon as that piece is made. An exception from make or take stops the work: no further piece is
// taken, the threads are joined, and the first exception is thrown on. With one thread every piece is
// made on the calling thread, just before it is taken.
void MakePiecesInOrder(int count, int threads, const std::function<void(int worker, int index, Piece& piece)>& make,
                       const std::function<void(int index, Piece& piece)>& take);

// One a core, at most `pieces`, at least 1; 1 within a PiecesOnThisThread scope.
int ThreadsForPieces(int pieces);

// While it lives, the encoders called on this thread make their pictures' pieces on this thread alone, and
// may keep their buffers from one picture to the next. For work that already keeps every core busy with
// a picture a thread (a loop's frames): threads of their own would only contend for the same cores, and
// buffers made afresh for each small picture come fresh from the system, page by page, at a cost above
// the compressing.
class PiecesOnThisThread {
 public:
  PiecesOnThisThread();
  ~PiecesOnThisThread();
  PiecesOnThisThread(const PiecesOnThisThread&) = delete;
  PiecesOnThisThread& operator=(const PiecesOnThisThread&) = delete;

  // Whether the calling thread is within such a scope.
  static bool Active();

  // Calls `release` when the calling thread's outermost scope ends: for what an encoder keeps from one
  // picture to the next. Within a scope only.
  static void AtEnd(std::function<void()> release);

 private:
  bool outer_;
};

}  // namespace work
