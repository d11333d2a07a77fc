// A libFuzzer target for one writer's round trip, chosen when it is built (RIPPLESMITH_ROUND_TRIP).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "fuzz/round_trips.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    fuzzing::Run(fuzzing::RoundTrip::RIPPLESMITH_ROUND_TRIP, data, size);
  } catch (const std::exception& e) {
    // A file that did not give back what went in, or a writer that refused a case it must take: libFuzzer
    // keeps the input of a crash, so this is made one.
    std::fprintf(stderr, "round trip failed: %s\n", e.what());
    std::abort();
  }
  return 0;
}
