/*
 * Finds compiled-in examples by name and makes menu titles; lookups return pointers into
 * kExamples, not copies.
 */
#include "settings/examples.h"

#include <cctype>

#include "settings/examples_data.h"

namespace settings {

std::span<const Example> Examples() { return kExamples; }

const Example* FindExample(std::string_view name) {
  // One suffix at most is removed, and the match is case-sensitive.
  if (name.ends_with(".toml")) name.remove_suffix(5);
  for (const Example& example : kExamples)
    if (example.name == name) return &example;
  return nullptr;
}

std::string ExampleTitle(std::string_view name) {
  std::string title;
  bool wordStart = true;
  for (const char c : name) {
    if (c == '-' || c == '_') {
      title += ' ';
      wordStart = true;
      continue;
    }
    // The cast matters: toupper is undefined for negative char values.
    title += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    wordStart = false;
  }
  return title;
}

}  // namespace settings
