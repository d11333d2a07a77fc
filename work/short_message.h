#pragma once

#include <string>
#include <string_view>

namespace work {

// A message as a person reads it, on a terminal or in an exception: whatever the input, a few lines at most. Every quoted text in
// it ('…' or "…", opened at the start or after a space, "(", ":" or "=", closed before the end, a space
// or punctuation) of more than 80 characters is shown by its first 40 and last 20 characters and its
// length:
//   '9999999999999999999999999999999999999999…99999999999999999999' (8388608 characters) is not a ...
// A message still longer than 600 bytes after that (a long text quoted in a way this cannot see) keeps its
// first 400 and last 150 bytes around a note of how much was left out. Characters are UTF-8 code points,
// never cut in the middle.
std::string ShortenedMessage(std::string_view message);

}  // namespace work
