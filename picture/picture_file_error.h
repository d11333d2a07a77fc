#pragma once

#include <stdexcept>
#include <string>

// A picture that could not be written; the message says which file and why, ready for the error box.
class PictureFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A write to an output device that failed part-way. Carries the system's reason ("No space left on
// device"); whoever knows the file's name turns it into a PictureFileError.
class WriteFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
