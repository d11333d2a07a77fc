#pragma once

#include <cstdint>

#include "picture/sample_rows.h"
#include "work/progress.h"

class QIODevice;

// A RAW height map (".r16"): the samples as 16-bit little-endian integers, rows from the top, no header,
// which is what terrain tools import (they are told the size). Written to `device` in blocks of about 1 MiB.
//
// Progress is reported in rows; between blocks `observer` is asked whether to stop, and if so
// work::Cancelled is thrown. Throws WriteFailure with the system's reason when the device fails.
void WriteRaw16(SampleRows<std::uint16_t> rows, QIODevice& device,
                const work::ProgressObserver* observer = nullptr);
