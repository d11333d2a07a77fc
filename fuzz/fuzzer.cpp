// A libFuzzer target for one way settings come in, chosen when it is built (RIPPLESMITH_FUZZ_ENTRY).
#include <cstddef>
#include <cstdint>

#include "fuzz/settings_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Feed(fuzzing::SettingsEntry::RIPPLESMITH_FUZZ_ENTRY, data, size);
  return 0;
}
