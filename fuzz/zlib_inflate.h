#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

// zlib's inflate of the whole zlib stream `stream`, the judge of the deflate streams our own code makes:
// throws RoundTripFailure, saying `what` failed, unless the stream is complete, its checksum holds, nothing
// follows it and it holds exactly `expected`.
void RequireInflatesTo(const std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& expected,
                       const std::string& what);

}  // namespace fuzzing
