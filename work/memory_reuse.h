#pragma once

namespace work {

// Asks the C library to keep freed memory for the next request rather than give it back to the system
// at once; a program calls it once, first thing in main.
//
// Encoders ask for the same buffers again for every frame of a loop (compressor tables, predicted rows,
// compressed output), and memory the system hands out afresh costs a fault a page on first touch: on a
// virtual machine some 2 ms a megabyte, more than rendering into it. By default the library gives freed
// memory back once a few megabytes lie free, and every frame's buffers were faulted in anew: a 64-frame
// 16-bit TIFF loop at 1024 took 23,000 faults, and 7,000 with this, in three quarters of the time.
// Requests of 32 MiB and more keep their own mappings, given back when freed, as the library would come to
// on its own (large pictures take theirs anyway: picture_memory.h); at most 64 MiB lies free in each of
// the library's arenas.
void KeepFreedMemoryForReuse();

}  // namespace work
