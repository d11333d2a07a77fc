#include "work/memory_reuse.h"

#include <malloc.h>

namespace work {

void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__)
  // Only advice: without it the program is slower, not wrong.
  static_cast<void>(mallopt(M_MMAP_THRESHOLD, 32 << 20));
  static_cast<void>(mallopt(M_TRIM_THRESHOLD, 64 << 20));
#endif
}

}  // namespace work
