#pragma once

// Animated PNG and GIF files taken apart for tests: the APNG's chunks and each frame rebuilt as a still PNG
// any reader decodes, and giflib's reading of a whole GIF.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <QByteArray>
#include <QtEndian>

namespace animated_read {

struct Chunk {
  std::string type;
  QByteArray data;
};

// The chunks after the signature; every CRC must hold.
inline std::vector<Chunk> Chunks(const QByteArray& png) {
  std::vector<Chunk> chunks;
  EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1A\n"));
  for (qsizetype at = 8; at + 12 <= png.size();) {
    const auto length = static_cast<qsizetype>(qFromBigEndian<quint32>(png.constData() + at));
    const QByteArray typeAndData = png.mid(at + 4, 4 + length);
    const auto crc = qFromBigEndian<quint32>(png.constData() + at + 8 + length);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()), static_cast<uInt>(typeAndData.size())), crc)
        << "chunk at " << at;
    chunks.push_back({typeAndData.left(4).toStdString(), typeAndData.mid(4)});
    at += 12 + length;
  }
  return chunks;
}

inline quint32 Word(const QByteArray& data, int at) { return qFromBigEndian<quint32>(data.constData() + at); }
inline quint16 Half(const QByteArray& data, int at) { return qFromBigEndian<quint16>(data.constData() + at); }

inline void PutChunk(QByteArray& png, const char* type, const QByteArray& data) {
  QByteArray typeAndData = QByteArray(type, 4) + data;
  char word[4];
  qToBigEndian(static_cast<quint32>(data.size()), word);
  png.append(word, 4).append(typeAndData);
  qToBigEndian(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()),
                                          static_cast<uInt>(typeAndData.size()))),
               word);
  png.append(word, 4);
}

// A still PNG of one frame: the animation's header and that frame's zlib stream as its only IDAT.
inline QByteArray StillPng(const QByteArray& header, const QByteArray& stream) {
  QByteArray png("\x89PNG\r\n\x1A\n", 8);
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", stream);
  PutChunk(png, "IEND", {});
  return png;
}

// Each frame of an animated PNG as a still PNG of its own: the header and the frame's joined data.
inline std::vector<QByteArray> ApngFramesAsStills(const QByteArray& apng) {
  const std::vector<Chunk> chunks = Chunks(apng);
  std::vector<QByteArray> streams;
  for (const Chunk& chunk : chunks) {
    if (chunk.type == "fcTL") streams.emplace_back();
    else if (chunk.type == "IDAT" && !streams.empty()) streams.back() += chunk.data;
    else if (chunk.type == "fdAT" && !streams.empty()) streams.back() += chunk.data.mid(4);
  }
  std::vector<QByteArray> stills;
  for (const QByteArray& stream : streams) stills.push_back(StillPng(chunks.at(0).data, stream));
  return stills;
}

struct MemoryReader {
  const QByteArray* bytes;
  qsizetype at = 0;
};

inline int ReadMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const auto n = static_cast<int>(std::min<qsizetype>(count, reader->bytes->size() - reader->at));
  std::memcpy(out, reader->bytes->constData() + reader->at, static_cast<std::size_t>(n));
  reader->at += n;
  return n;
}

// giflib's reading of a whole file, closed on the way out.
class SlurpedGif {
 public:
  explicit SlurpedGif(const QByteArray& bytes) : reader_{&bytes} {
    int error = 0;
    gif_ = DGifOpen(&reader_, ReadMemory, &error);
    if (gif_ && DGifSlurp(gif_) != GIF_OK) error = gif_->Error;
    error_ = error;
  }
  ~SlurpedGif() {
    if (gif_) DGifCloseFile(gif_, nullptr);
  }
  SlurpedGif(const SlurpedGif&) = delete;
  SlurpedGif& operator=(const SlurpedGif&) = delete;
  GifFileType* operator->() const { return gif_; }
  GifFileType* get() const { return gif_; }
  int error() const { return error_; }

  // The data of the extensions before image `image` with `function`, each with its continuation
  // sub-blocks joined.
  std::vector<QByteArray> Extensions(int image, int function) const {
    std::vector<QByteArray> found;
    const SavedImage& saved = gif_->SavedImages[image];
    bool inside = false;
    for (int i = 0; i < saved.ExtensionBlockCount; ++i) {
      const ExtensionBlock& block = saved.ExtensionBlocks[i];
      const QByteArray data(reinterpret_cast<const char*>(block.Bytes), block.ByteCount);
      if (block.Function == function) {
        found.push_back(data);
        inside = true;
      } else if (block.Function == CONTINUE_EXT_FUNC_CODE && inside) {
        found.back() += data;
      } else {
        inside = false;
      }
    }
    return found;
  }

 private:
  MemoryReader reader_;
  GifFileType* gif_ = nullptr;
  int error_ = 0;
};

}  // namespace animated_read
