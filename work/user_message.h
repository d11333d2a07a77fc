#pragma once

#include <string>
#include <string_view>

namespace work {

// An error's message as the user reads it, in the error box or on a terminal: a "." is appended when the
// last character sorts above "." ("... is not a valid integer value" gets one; a message ending in "." or
// ")" does not). UTF-8: a message ending in any non-ASCII character gets one too.
inline std::string UserMessage(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
  return text;
}

}  // namespace work
