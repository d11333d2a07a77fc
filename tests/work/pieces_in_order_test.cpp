#include "work/pieces_in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Piece i holds i + 1 bytes, each i modulo 256: a piece taken in the wrong order or half made shows.
void MakePiece(int index, work::Piece& piece) { piece.assign(static_cast<std::size_t>(index) + 1, static_cast<std::uint8_t>(index)); }

bool IsPiece(int index, const work::Piece& piece) {
  return piece == work::Piece(static_cast<std::size_t>(index) + 1, static_cast<std::uint8_t>(index));
}

TEST(PiecesInOrderTest, EveryPieceIsTakenOnceInOrderWhateverTheThreads) {
  for (const int threads : {1, 2, 5}) {
    for (const int count : {0, 1, 3, 200}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " pieces");
      std::vector<int> taken;
      std::atomic<bool> workerOutOfRange{false};
      work::MakePiecesInOrder(
          count, threads,
          [&](int worker, int index, work::Piece& piece) {
            if (worker < 0 || worker >= threads) workerOutOfRange = true;
            MakePiece(index, piece);
          },
          [&](int index, work::Piece& piece) {
            EXPECT_TRUE(IsPiece(index, piece)) << "piece " << index;
            taken.push_back(index);
          });
      EXPECT_FALSE(workerOutOfRange);
      ASSERT_EQ(taken.size(), static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) EXPECT_EQ(taken[static_cast<std::size_t>(i)], i);
    }
  }
}

TEST(PiecesInOrderTest, AFailureInMakingOrTakingStopsTheWorkAndIsThrownOn) {
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    // A piece that cannot be made: the pieces before it are taken, none after it.
    int lastTaken = -1;
    EXPECT_THROW(work::MakePiecesInOrder(
                     100, threads,
                     [](int, int index, work::Piece& piece) {
                       if (index == 40) throw std::runtime_error("cannot make 40");
                       MakePiece(index, piece);
                     },
                     [&](int index, work::Piece&) { lastTaken = index; }),
                 std::runtime_error);
    EXPECT_LT(lastTaken, 40);

    // A piece that cannot be taken (a full disk, a cancel): nothing more is taken, and the threads still
    // making pieces ahead are stopped and joined before the exception leaves.
    std::atomic<int> made{0};
    std::vector<int> taken;
    try {
      work::MakePiecesInOrder(
          1000, threads,
          [&](int, int index, work::Piece& piece) {
            ++made;
            MakePiece(index, piece);
          },
          [&](int index, work::Piece&) {
            taken.push_back(index);
            if (index == 5) throw std::logic_error("cannot take 5");
          });
      FAIL() << "no error";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "cannot take 5");
    }
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Only a window ahead of the last piece taken is ever made.
    EXPECT_LE(made.load(), 6 + 2 * threads);
  }
}

}  // namespace
