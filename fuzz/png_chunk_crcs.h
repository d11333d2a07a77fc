#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzing {

// Sets the CRC of every whole chunk of the PNG in `data` (after the 8-byte signature, whatever it holds) to
// the one its type and data call for, up to the first chunk that runs past the end. A mutated PNG then
// reaches the reader of the chunk that was mutated, rather than being refused at its CRC.
void MendPngChunkCrcs(std::uint8_t* data, std::size_t size);

}  // namespace fuzzing
