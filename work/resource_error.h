#pragma once

#include <stdexcept>

namespace work {

// The system cannot provide what a command needs, e.g. the memory for a picture of the asked size.
class ResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace work
