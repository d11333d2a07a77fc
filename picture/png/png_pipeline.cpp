// The deflating of a picture's rows into the one zlib stream of a PNG's image data: blocks of rows
// filtered and deflated on all cores at once, joined in order.

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deflate/deflate_error.h"
#include "deflate/joinable_deflater.h"
#include "deflate/sample_deflater.h"
#include "picture/picture_file_error.h"
#include "picture/png/png_filters.h"
#include "picture/png/png_stream.h"
#include "work/huge_pages.h"
#include "work/pieces_in_order.h"
#include "work/thread_count.h"

namespace png_stream {
namespace {

// libdeflate's level. On the window's start-up picture at 8192 x 8192 (ripplesmith-png-bench) levels 4
// and 5 were hardly faster than 6 but 16 % and 11 % larger; level 6 writes files about a fifth smaller
// than libpng's defaults.
constexpr int kLevel = 6;
// The trials of 8-bit and colour rows only rank the two filterings (16-bit rows try theirs with the
// deflater that writes them).
constexpr int kTrialLevel = 3;
// For speed (PngTuning::forSpeed): libdeflate's fastest level, 1, except where the block's trial rows
// deflate to less than a tenth: level 1 finds long runs slowly, and on the rain loop's mostly flat frames at
// 1024 it took 3.2 ms a frame where level 2 took 1.8 ms. On the four-wave loop's busy frames level 1 took
// 4 to 5 ms where level 2 took 10 to 12 and level 6 20 to 30, for files 10 % larger than level 6's.
constexpr int kFastLevel = 1;
constexpr int kFastLevelForRuns = 2;
constexpr int kRunsTrialRatio = 10;
constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
// Rows a block tries its filters on: the first rows up to this many bytes.
constexpr std::size_t kTrialBytes = std::size_t{32} << 10;

// How a picture's rows are cut into blocks.
struct BlockLayout {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 1;
  std::size_t rowBytes = 0;
  int rowsPerBlock = 1;
  int blockCount = 0;
};

// A block's rows, raw and filtered, in huge pages: at 1024 a block is 1 to 2 MiB, up to a whole frame, and a
// loop's workers faulted them in page by page.
using BlockBytes = std::vector<std::uint8_t, work::HugePageAllocator<std::uint8_t>>;

// One worker's buffers, kept from block to block, and from picture to picture where the thread asks for it.
class BlockEncoder {
 public:
  explicit BlockEncoder(bool forSpeed)
      : forSpeed_(forSpeed),
        deflater_(forSpeed ? kFastLevel : kLevel, "The PNG encoder failed: "),
        trialDeflater_(forSpeed ? kFastLevel : kTrialLevel, "The PNG encoder failed: ") {
    if (forSpeed) runsDeflater_ = std::make_unique<JoinableDeflater>(kFastLevelForRuns, "The PNG encoder failed: ");
  }

  bool forSpeed() const { return forSpeed_; }
  // A block's deflated bytes, kept with the encoder: fresh memory costs a fault a page on first touch, and
  // a loop's frames each want as much again.
  Bytes& Output() { return output_; }

  // Makes ready for the blocks of `rows`, cut as `layout` says; both must outlive the blocks' encoding.
  void Bind(const PngRows& rows, const BlockLayout& layout) {
    rows_ = &rows;
    layout_ = &layout;
    raw_.resize((static_cast<std::size_t>(layout.rowsPerBlock) + 1) * layout.rowBytes);
    filtered_.resize(static_cast<std::size_t>(layout.rowsPerBlock) * (layout.rowBytes + 1));
    plain_.resize(layout.bytesPerPixel == 2 ? 0 : filtered_.size());
    scratch_.resize(4 * layout.rowBytes);
    adaptiveFilter_ = AdaptiveFor(layout.bytesPerPixel);
  }

  // The deflated block `index` (the zlib header in front for the first block) and the Adler-32 of its
  // filtered bytes.
  void Encode(int index, Bytes& out, std::uint32_t& adler, std::size_t& filteredBytes) {
    const int first = index * layout_->rowsPerBlock;
    const int count = std::min(layout_->rowsPerBlock, layout_->height - first);
    const std::size_t n = layout_->rowBytes;
    // Slot 0 is the row above the block: zeros above the picture, else that row asked for again.
    if (first == 0)
      std::fill(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(n), std::uint8_t{0});
    else
      rows_->fillRow(first - 1, raw_.data());
    for (int r = 0; r < count; ++r) rows_->fillRow(first + r, Raw(r + 1));

    const BlockBytes& filtered = layout_->bytesPerPixel == 2 ? FilterOneWay(count) : FilterPlainOrAdaptive(count);
    filteredBytes = static_cast<std::size_t>(count) * (n + 1);
    adler = static_cast<std::uint32_t>(libdeflate_adler32(1, filtered.data(), filteredBytes));
    out.clear();
    if (index == 0) {
      out.push_back(0x78);  // deflate, 32 KiB window
      out.push_back(0x9C);  // default level; header check bits
    }
    const bool last = index == layout_->blockCount - 1;
    if (layout_->bytesPerPixel == 2)
      samples_.Compress(filtered.data(), filteredBytes, n + 1, 1, last, out);
    else if (runsDeflater_ && trialRatio_ >= kRunsTrialRatio)
      runsDeflater_->Compress(filtered.data(), filteredBytes, last, out);
    else
      deflater_.Compress(filtered.data(), filteredBytes, last, out);
  }

 private:
  std::uint8_t* Raw(int slot) { return raw_.data() + static_cast<std::size_t>(slot) * layout_->rowBytes; }

  // The rows unfiltered, or each with the filter the adaptive heuristic picks for it (for speed, only the
  // trial rows), whichever deflates its trial rows smaller.
  const BlockBytes& FilterPlainOrAdaptive(int count) {
    const std::size_t n = layout_->rowBytes;
    // Unfiltered rows are the raw rows behind a 0 byte each.
    for (int r = 0; r < count; ++r) {
      std::uint8_t* line = plain_.data() + static_cast<std::size_t>(r) * (n + 1);
      line[0] = 0;
      std::memcpy(line + 1, Raw(r + 1), n);
    }
    const int trialRows = std::min(count, static_cast<int>(std::max<std::size_t>(1, kTrialBytes / (n + 1))));
    Adapt(0, trialRows);
    const std::size_t trialBytes = static_cast<std::size_t>(trialRows) * (n + 1);
    trial_.clear();
    trialDeflater_.Compress(plain_.data(), trialBytes, true, trial_);
    const std::size_t plainSize = trial_.size();
    trial_.clear();
    trialDeflater_.Compress(filtered_.data(), trialBytes, true, trial_);
    trialRatio_ = trialBytes / std::max<std::size_t>(1, std::min(plainSize, trial_.size()));
    if (trial_.size() >= plainSize) return plain_;
    // For speed the rest of the block takes the filter the trial rows took most: the adaptive choice
    // filters each row five ways. On 64-frame loops at 1024 (whole commands, same run) normal maps took 0.82
    // (four waves) and 0.86 (rain) of the time, in files within 0.2 % of the size; the gray sequences' files
    // came out the same.
    if (forSpeed_) Filter(MostChosen(trialRows), trialRows, count);
    else Adapt(trialRows, count);
    return filtered_;
  }

  // The filter the adaptive choice took most often over the first `rows` rows (the first of them on a tie).
  FilterType MostChosen(int rows) const {
    int chosen[kFilterTypes] = {};
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t type = filtered_[static_cast<std::size_t>(r) * (layout_->rowBytes + 1)];
      if (type < kFilterTypes) ++chosen[type];
    }
    int best = 0;
    for (int t = 1; t < kFilterTypes; ++t)
      if (chosen[t] > chosen[best]) best = t;
    return static_cast<FilterType>(best);
  }

  // 16-bit heights: the whole block with one filter, the one whose trial rows deflate smallest with the
  // deflater that writes the block. The heuristic above ranks rows by the size of their bytes, not by what
  // deflate makes of them: on the start-up and four-wave scenes at 8192, still and tile, one filter a block
  // chosen this way wrote files 1 to 2.5 % smaller, and filtering once costs less than trying five filters
  // a row.
  const BlockBytes& FilterOneWay(int count) {
    const std::size_t n = layout_->rowBytes;
    const int trialRows = std::min(count, std::max(2, static_cast<int>(kTrialBytes / (n + 1))));
    std::size_t bestSize = 0;
    FilterType best = FilterType::None;
    for (int t = 0; t < kFilterTypes; ++t) {
      const auto type = static_cast<FilterType>(t);
      Filter(type, 0, trialRows);
      const std::size_t trialBytes = static_cast<std::size_t>(trialRows) * (n + 1);
      const std::size_t size = samples_.CompressedSize(filtered_.data(), trialBytes, n + 1, 1);
      if (t == 0 || size < bestSize) {
        bestSize = size;
        best = type;
      }
    }
    Filter(best, 0, count);
    return filtered_;
  }

  void Adapt(int from, int to) {
    const std::size_t n = layout_->rowBytes;
    for (int r = from; r < to; ++r)
      adaptiveFilter_(Raw(r + 1), Raw(r), n, filtered_.data() + static_cast<std::size_t>(r) * (n + 1), scratch_.data());
  }

  void Filter(FilterType type, int from, int to) {
    const std::size_t n = layout_->rowBytes;
    const FixedFilter filter = FixedFor(type, layout_->bytesPerPixel);
    for (int r = from; r < to; ++r) filter(Raw(r + 1), Raw(r), n, filtered_.data() + static_cast<std::size_t>(r) * (n + 1));
  }

  bool forSpeed_;
  std::size_t trialRatio_ = 0;  // the block's trial rows' size over their smaller deflated size
  const PngRows* rows_ = nullptr;
  const BlockLayout* layout_ = nullptr;
  BlockBytes raw_, filtered_, plain_;
  Bytes scratch_, trial_, output_;
  AdaptiveFilter adaptiveFilter_ = nullptr;
  JoinableDeflater deflater_;
  // 16-bit heights: their low bytes are nearly noise, and a general deflater spends its time looking for
  // matches at every byte. On the start-up and four-wave scenes at 8192, still and tile, the sample
  // deflater wrote files 0.4 to 1.7 % larger than libdeflate's level 1 (the fastest level it has) in 58 to
  // 70 % of the time that level took with the walk that joins its pieces, which this one does not need.
  sample_deflate::SampleDeflater samples_;
  JoinableDeflater trialDeflater_;
  std::unique_ptr<JoinableDeflater> runsDeflater_;  // for speed, on blocks of long runs
};

// The encoder of a picture's blocks on the calling thread: a fresh one, or within work::PiecesOnThisThread the
// thread's own, kept with its buffers for the next picture until the scope ends.
class EncoderOnThisThread {
 public:
  EncoderOnThisThread(const PngRows& rows, const BlockLayout& layout, bool forSpeed) {
    thread_local BlockEncoder* kept = nullptr;
    if (!work::PiecesOnThisThread::Active()) {
      own_ = std::make_unique<BlockEncoder>(forSpeed);
      encoder_ = own_.get();
    } else {
      if (kept && kept->forSpeed() != forSpeed) {
        delete kept;
        kept = nullptr;
      }
      if (!kept) {
        kept = new BlockEncoder(forSpeed);
        work::PiecesOnThisThread::AtEnd([] {
          delete kept;
          kept = nullptr;
        });
      }
      encoder_ = kept;
    }
    encoder_->Bind(rows, layout);
  }
  BlockEncoder& operator*() const { return *encoder_; }

 private:
  std::unique_ptr<BlockEncoder> own_;
  BlockEncoder* encoder_;
};

BlockLayout LayoutOf(const PngRows& rows, const PngTuning& tuning) {
  CheckRows(rows);
  BlockLayout layout;
  layout.width = rows.width;
  layout.height = rows.height;
  layout.bytesPerPixel = BytesPerPixel(rows.pixels);
  layout.rowBytes = static_cast<std::size_t>(rows.width) * static_cast<std::size_t>(layout.bytesPerPixel);
  layout.rowsPerBlock =
      tuning.rowsPerBlock > 0
          ? tuning.rowsPerBlock
          : static_cast<int>(std::clamp<std::size_t>(kBlockBytes / (layout.rowBytes + 1), 1, 1 << 20));
  layout.rowsPerBlock = std::min(layout.rowsPerBlock, layout.height);
  layout.blockCount = (layout.height - 1) / layout.rowsPerBlock + 1;
  return layout;
}

void WriteImageData(const PngRows& rows, const BlockLayout& layout, bool forSpeed, const png_stream::RowProgress& progress,
                    int threadCount, const std::function<void(const std::uint8_t*, std::size_t)>& writePiece) {
  const work::ProgressObserver* observer = progress.observer;
  std::uint32_t adler = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
  // Block `index`, deflated: joined to the stream, written, and told.
  const auto take = [&](int index, Bytes& bytes, std::uint32_t blockAdler, std::size_t filteredBytes) {
    adler = static_cast<std::uint32_t>(adler32_combine(adler, blockAdler, static_cast<z_off_t>(filteredBytes)));
    if (index == layout.blockCount - 1) PutBigEndian(bytes, adler);
    writePiece(bytes.data(), bytes.size());
    if (observer)
      observer->Progress(
          progress.rowsBefore + std::min<std::int64_t>(static_cast<std::int64_t>(index + 1) * layout.rowsPerBlock, layout.height),
          progress.totalRows);
  };
  if (threadCount == 1) {
    // One block after the other on this thread (a picture of one block, an animation's small frames, a
    // loop's frames one a thread): a worker for them would cost more than it could save.
    const EncoderOnThisThread encoder(rows, layout, forSpeed);
    Bytes& bytes = (*encoder).Output();
    for (int index = 0; index < layout.blockCount; ++index) {
      if (observer && observer->CancelRequested()) throw work::Cancelled();
      std::uint32_t blockAdler = 1;
      std::size_t filteredBytes = 0;
      (*encoder).Encode(index, bytes, blockAdler, filteredBytes);
      take(index, bytes, blockAdler, filteredBytes);
    }
    return;
  }
  // Blocks deflated on the workers, each with an encoder of its own, and taken here in order.
  std::vector<std::unique_ptr<BlockEncoder>> encoders(static_cast<std::size_t>(threadCount));
  struct BlockSums {
    std::uint32_t adler = 1;
    std::size_t filteredBytes = 0;
  };
  std::vector<BlockSums> sums(static_cast<std::size_t>(layout.blockCount));
  work::MakePiecesInOrder(
      layout.blockCount, threadCount,
      [&](int worker, int index, work::Piece& piece) {
        if (observer && observer->CancelRequested()) throw work::Cancelled();
        auto& encoder = encoders[static_cast<std::size_t>(worker)];
        if (!encoder) {
          encoder = std::make_unique<BlockEncoder>(forSpeed);
          encoder->Bind(rows, layout);
        }
        BlockSums& block = sums[static_cast<std::size_t>(index)];
        encoder->Encode(index, piece, block.adler, block.filteredBytes);
      },
      [&](int index, work::Piece& piece) {
        const BlockSums& block = sums[static_cast<std::size_t>(index)];
        take(index, piece, block.adler, block.filteredBytes);
        if (index + 1 < layout.blockCount && observer && observer->CancelRequested()) throw work::Cancelled();
      });
}

}  // namespace

void WriteImageStream(const PngRows& rows, const PngTuning& tuning, const RowProgress& progress,
                      const std::function<void(const std::uint8_t* data, std::size_t size)>& writePiece) {
  const BlockLayout layout = LayoutOf(rows, tuning);
  const int cores = work::CoreCount();
  const int asked = work::PiecesOnThisThread::Active() ? 1 : tuning.threads > 0 ? tuning.threads : cores;
  const int threads = std::clamp(asked, 1, layout.blockCount);
  try {
    WriteImageData(rows, layout, tuning.forSpeed, progress, threads, writePiece);
  } catch (const DeflateError& failure) {
    throw PictureFileError(failure.what());
  }
}

}  // namespace png_stream
