#pragma once

#include <stdexcept>
#include <string>

namespace numbers {

// A text that is not a number of the kind asked for. The message quotes the whole text, so the user can
// see which field was refused, e.g. "'abc' is not a valid integer value".
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace numbers
