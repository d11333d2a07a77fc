#pragma once

#include <ostream>
#include <string>

#include "settings/settings_texts.h"

namespace settings {

// Readable failure messages: every input by key, texts quoted with their bytes as they are.
inline void PrintTo(const SettingsTexts& texts, std::ostream* out) {
  for (const std::string& key : SettingsKeys()) {
    *out << "\n  " << key << " = ";
    if (IsCheckKey(key)) {
      *out << TextOfKey(texts, key);
    } else {
      *out << '"' << TextOfKey(texts, key) << '"';
    }
  }
}

}  // namespace settings
