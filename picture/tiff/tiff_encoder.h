#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "heightfield/gray_picture.h"
#include "picture/sample_rows.h"
#include "work/progress.h"

class QIODevice;

// Gray TIFF files written with libtiff straight to `device` (which must be open for writing and seekable:
// the directory is written last and the header points to it). Every file is deflate-compressed in strips
// of about 256 KiB of samples, little-endian, with one gray sample a pixel (black is zero). The strips are
// predicted and compressed on all cores, a few ahead of the one being written, and written in order, and
// the memory used beyond the caller's samples is a few strips a core. 8-bit pictures, and float heights in
// rows under 4096 samples, are the bytes libtiff's own deflate codec writes one strip after the other;
// 16-bit heights and longer float rows are deflated here (tiff_encoder.cpp says how), as ordinary ZIP strips
// that every reader takes. A non-empty `settingsText` goes into the ImageDescription tag; no date, software
// or other tag that changes from one run to the next is written, so the same picture gives the same bytes.
// A file whose samples come near 4 GiB is written as a BigTIFF.
//
// Progress is reported in rows; between strips `observer` is asked whether to stop, and if so
// work::Cancelled is thrown (the device then holds an unfinished file).
// Throws PictureFileError when the picture is empty, the text holds a NUL character (TIFF text ends at the
// first) or libtiff fails, WriteFailure with the system's reason when the device does.

// 8 bits a sample, with the horizontal-difference predictor. `forSpeed` (a loop's frames) deflates at the
// fastest levels (the fastest of all where a strip is mostly runs) instead of the level the stills have
// always been written at.
void WriteGrayTiff(const heightfield::GrayPicture& picture, std::string_view settingsText, QIODevice& device,
                   const work::ProgressObserver* observer = nullptr, bool forSpeed = false);

// 16 bits a sample, with the horizontal-difference predictor.
void WriteGray16Tiff(SampleRows<std::uint16_t> rows, std::string_view settingsText, QIODevice& device,
                     const work::ProgressObserver* observer = nullptr);

// 32-bit IEEE floats (SampleFormat 3), with the floating-point predictor: every bit of every sample,
// negative zero, denormals, infinities and NaN payloads included, is kept.
// `forSpeed` (a loop's frames) stores the noise of shorter rows rather than deflate it, and deflates a
// strip that is mostly runs at the level quickest for them, as tiff_encoder.cpp says: the bytes depend on it.
void WriteFloatTiff(SampleRows<float> rows, std::string_view settingsText, QIODevice& device,
                    const work::ProgressObserver* observer = nullptr, bool forSpeed = false);

// The ImageDescription of the first image of the TIFF file on `device` (open for reading, seekable), or
// nothing when it has none. Throws PictureFileError when the device holds no readable TIFF file.
std::optional<std::string> ReadTiffSettingsText(QIODevice& device);
