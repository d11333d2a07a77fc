#pragma once

#include <stdexcept>

// A deflater that could not do its work (its library would not start, or left no room for its output). The
// message is ready to show; the format writer above says which file it was writing.
class DeflateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
