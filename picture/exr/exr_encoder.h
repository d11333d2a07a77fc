#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "picture/sample_rows.h"
#include "work/progress.h"

class QIODevice;

// The name of the string attribute that carries the settings text in an EXR file.
inline constexpr const char* kExrSettingsAttribute = "ripplesmithSettings";

// A scan-line OpenEXR file of one 32-bit float channel "Y", ZIP-compressed (16 rows a block), written
// straight to `device` (open for writing, seekable: the block offsets are written last) from the caller's
// samples, without a copy of them. A non-empty `settingsText` goes into the string attribute
// kExrSettingsAttribute. The header holds nothing that changes between runs (no time, no owner), so the
// same samples give the same bytes. Every float's bits are kept. The blocks are compressed on all cores
// and written in order: the bytes do not depend on the number of threads. A block that would shrink by
// little is stored as it is, as the format allows any block to be.
//
// Blocks and trial slices go to libdeflate at level 1. Against it, ISA-L's igzip 3 held to its plain C code
// (bench/deflate_bench.cpp, both scenes at 4096; 2 cores, AMD EPYC with AVX-512, busy; medians of 3 runs) takes
// 0.75 to 0.80 of its time on blocks (0.63 to 0.66 on 2 cores) for 0.3 to 0.8 % more, 1.04 to 1.09 on slices.
// That meets "at most 10 % slower, 2 % larger" (narrowly on the slices, all a still picture at 4096 deflates;
// igzip 1 is 2.3 % larger), but ISA-L cannot be told to use its C code, and the code it picks makes other streams
// on other processors, so the same picture would not always make the same file: libdeflate stays.
//
// Progress is reported in rows; before every piece is written a thread `observer` is asked whether to
// stop, and if so work::Cancelled is thrown (the device then holds an unfinished file).
// Throws PictureFileError "The EXR encoder failed: ..." when the picture is empty or cannot be held in an
// EXR file, WriteFailure with the system's reason when the device fails.
// `forSpeed` (a loop's frames) tries smaller blocks too, as exr_encoder.cpp says: the bytes depend on it.
void WriteFloatExr(SampleRows<float> rows, std::string_view settingsText, QIODevice& device,
                   const work::ProgressObserver* observer = nullptr, bool forSpeed = false);

// The same with several 32-bit float channels, named in increasing order as the file lists them ("A",
// "B", "G", "R"): each row of `rows` is one line of the file, every channel's samples of the picture's row
// one channel after the other, so the picture is rows.width / channels.size() pixels wide.
void WriteFloatExr(SampleRows<float> rows, std::span<const std::string_view> channels, std::string_view settingsText,
                   QIODevice& device, const work::ProgressObserver* observer = nullptr, bool forSpeed = false);

// The settings text carried by the EXR file on `device` (open for reading), or nothing when it carries
// none. Reads the first header only, and believes no size the file does not hold. Throws PictureFileError
// when the device holds no readable EXR header.
std::optional<std::string> ReadExrSettingsText(QIODevice& device);
