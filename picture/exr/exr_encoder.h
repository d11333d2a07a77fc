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
// Progress is reported in rows; before every piece is written a thread `observer` is asked whether to
// stop, and if so work::Cancelled is thrown (the device then holds an unfinished file).
// Throws PictureFileError "The EXR encoder failed: ..." when the picture is empty or cannot be held in an
// EXR file, WriteFailure with the system's reason when the device fails.
void WriteFloatExr(SampleRows<float> rows, std::string_view settingsText, QIODevice& device,
                   const work::ProgressObserver* observer = nullptr);

// The same with several 32-bit float channels, named in increasing order as the file lists them ("A",
// "B", "G", "R"): each row of `rows` is one line of the file, every channel's samples of the picture's row
// one channel after the other, so the picture is rows.width / channels.size() pixels wide.
void WriteFloatExr(SampleRows<float> rows, std::span<const std::string_view> channels, std::string_view settingsText,
                   QIODevice& device, const work::ProgressObserver* observer = nullptr);

// The settings text carried by the EXR file on `device` (open for reading), or nothing when it carries
// none. Reads the first header only, and believes no size the file does not hold. Throws PictureFileError
// when the device holds no readable EXR header.
std::optional<std::string> ReadExrSettingsText(QIODevice& device);
