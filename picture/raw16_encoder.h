#pragma once

#include <cstdint>

#include "heightfield/progress.h"
#include "picture/sample_rows.h"

class QIODevice;

// A RAW height map (".r16"): the samples as 16-bit little-endian integers, rows from the top, no header,
// which is what terrain tools import (they are told the size). Written to `device` in blocks of about 1 MiB.
//
// Progress is reported in rows; between blocks `observer` is asked whether to stop, and if so
// heightfield::Cancelled is thrown. Throws WriteFailure with the system's reason when the device fails.
void WriteRaw16(SampleRows<std::uint16_t> rows, QIODevice& device,
                const heightfield::ProgressObserver* observer = nullptr);
