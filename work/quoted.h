#pragma once

#include <string>
#include <string_view>

namespace work {

// A file name or a user's text as messages show it: between double quotes and otherwise exactly as given,
// so the user recognises what they typed and ShortenedMessage can find the quote to shorten. Nothing is
// escaped: a message is read, not parsed back.
inline std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

}  // namespace work
