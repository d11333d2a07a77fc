#include "fuzz/writer_case.h"

namespace fuzzing {

int WriterCase::Between(int low, int high) {
  const auto range = static_cast<std::uint32_t>(high - low) + 1;
  const std::uint32_t value = range <= 256 ? Byte() : Half();
  return low + static_cast<int>(value % range);
}

std::string WriterCase::Text() {
  std::string text(Byte() & 63u, ' ');
  for (char& ch : text) {
    const std::uint8_t byte = Byte();
    ch = static_cast<char>(byte == 0 ? 'x' : byte);
  }
  return text;
}

}  // namespace fuzzing
