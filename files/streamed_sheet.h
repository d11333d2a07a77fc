#pragma once

// A flipbook's PNG written while its cells are still being filled. The sheet's rows are deflated a block at
// a time in order; a block needs only its own rows, and a row of cells is done once the frames in it are:
// so the sheet is written on a thread of its own from the start, each block as soon as its rows are ready,
// beside the render of the frames below them, rather than all at once after the last frame.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <QString>

#include "picture/png/png_encoder.h"
#include "work/progress.h"

class AtomicFile;

class StreamedSheet {
 public:
  // Begins writing `rows`, a whole sheet, as a PNG beside `fileName` (with `settingsText` and `tuning`, as
  // WritePng does), reading no row before RowsReady says it is ready. `whole` answers for cancel and may be
  // null. Throws PictureFileError when the file cannot be created.
  StreamedSheet(const QString& fileName, PngRows rows, std::string_view settingsText, const PngTuning& tuning,
                const work::ProgressObserver* whole);
  // Stops the writing unless it has finished and waits for it; a file not committed is removed.
  ~StreamedSheet();
  StreamedSheet(const StreamedSheet&) = delete;
  StreamedSheet& operator=(const StreamedSheet&) = delete;

  // Rows 0 to rows − 1 of the sheet hold their final samples.
  void RowsReady(int rows);

  // Once every row is ready: waits until the file is written, telling `step` how far it is, and puts it in
  // its target's place. Rethrows the writing's failure; throws work::Cancelled when asked to stop.
  void Finish(const work::ProgressObserver& step);

 private:
  class Watch;
  void Write();

  PngRows rows_;
  std::string settingsText_;
  PngTuning tuning_;
  const work::ProgressObserver* whole_;
  std::unique_ptr<AtomicFile> file_;

  std::mutex mutex_;
  std::condition_variable changed_;
  int ready_ = 0;
  bool stop_ = false;
  bool done_ = false;
  std::exception_ptr failure_;
  std::int64_t rowsDone_ = 0;
  std::thread thread_;
};
