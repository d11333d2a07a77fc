#pragma once

// How a round trip says that a writer's file did not give back what went in: a finding, as a crash is.
// The fuzzers turn it into an abort that libFuzzer keeps; the corpus replay test reports its message.

#include <stdexcept>
#include <string>

namespace fuzzing {

class RoundTripFailure : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

[[noreturn]] inline void Fail(const std::string& what) { throw RoundTripFailure(what); }

// The message is made whether or not the check holds: in a loop over samples, test first and Fail.
inline void Require(bool holds, const std::string& what) {
  if (!holds) Fail(what);
}

}  // namespace fuzzing
