/*
 * Writes SettingsTexts as a TOML settings file and reads such a file back. Writing goes key by key
 * in a fixed order and refuses field texts that are not UTF-8. Reading checks the nesting depth,
 * parses, and lays the file's values over the start-up texts, so a key the file lacks keeps its
 * start-up value. Faults in keys and values are gathered during that walk, and the one earliest in
 * the file is thrown as a SettingsError with file name and line.
 */
#include "settings/settings_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "settings/settings_error.h"
#include "settings/toml_depth.h"

namespace settings {
namespace {

// Whether `text` is well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF. The TOML
// parser refuses anything else, so it must never be written.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      codePoint = lead & 0x07u;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, before the loop below reads its
    // remaining bytes.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, an overlong form, ED A0
    // 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000.
    if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// A TOML basic string holding `text` byte for byte.
std::string TomlBasicString(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// `key` is the full settings key that finds the value, `name` the part written in the file: inside
// [wave2], "wave2.center_x" is written as center_x. A key that may be left out is skipped while it
// holds its start-up value.
void WriteKey(std::string& out, const SettingsTexts& texts, std::string_view key, std::string_view name) {
  if (IsLeftOutAtStartUp(key) && IsAtStartUp(texts, key)) return;
  const std::string text = TextOfKey(texts, key);
  // A check box is written without quotes because Take accepts only a TOML boolean for it.
  if (IsCheckKey(key)) {
    out.append(name).append(" = ").append(text).append("\n");
    return;
  }
  if (!IsValidUtf8(text)) {
    throw SettingsError(std::string(key) + ": the text is not valid UTF-8 and cannot be saved in a settings file");
  }
  out.append(name).append(" = ").append(TomlBasicString(text)).append("\n");
}

// The tables of a settings file: [wave1] to [wave4] and [rain].
bool IsTableName(std::string_view name);

// Exactly one digit may follow "wave": "wave12" fails on its length and "wave0" on the range, as
// does a character below '0', which gives a negative number.
std::optional<int> WaveNumberOfTable(std::string_view name) {
  if (name.size() != 5 || !name.starts_with("wave")) return std::nullopt;
  const int number = name[4] - '0';
  if (number < 1 || number > heightfield::kWaveCount) return std::nullopt;
  return number;
}

bool IsTableName(std::string_view name) { return name == "rain" || WaveNumberOfTable(name).has_value(); }

// Lets Read answer a wave key written outside a table with a hint about where it belongs, instead
// of a plain "unknown key".
bool IsWaveField(std::string_view name) {
  return name == "center_x" || name == "center_y" || name == "wavelength" || name == "amplitude" ||
         name == "polarity" || name == "cycles";
}

// Line `number` (from 1) of `content`, without its line break.
std::string_view LineOf(std::string_view content, std::size_t number) {
  std::size_t start = 0;
  for (std::size_t line = 1; line < number; ++line) {
    const std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
  // Without a further line break, find gives npos and the count is far too large; substr cuts it
  // to the end of the text.
  std::string_view line = content.substr(start, content.find('\n', start) - start);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Byte offset of the code point at `column` (from 1) of `line`, as the parser counts columns.
std::optional<std::size_t> ByteOfColumn(std::string_view line, std::size_t column) {
  std::size_t codePoints = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Continuation bytes are skipped, so columns count code points: in "é5", column 2 is byte 2.
    if ((static_cast<unsigned char>(line[i]) & 0xC0u) == 0x80u) continue;
    if (++codePoints == column) return i;
  }
  // The column just past the last character is accepted as well, as the end of a value that closes
  // its line.
  if (codePoints + 1 == column) return line.size();
  return std::nullopt;
}

// The value as it is written in the file, when it sits on one line.
std::optional<std::string_view> WrittenValue(std::string_view content, const toml::source_region& where) {
  if (where.begin.line == 0 || where.begin.line != where.end.line) return std::nullopt;
  const std::string_view line = LineOf(content, where.begin.line);
  const auto begin = ByteOfColumn(line, where.begin.column);
  const auto end = ByteOfColumn(line, where.end.column);
  if (!begin || !end || *end <= *begin) return std::nullopt;
  return line.substr(*begin, *end - *begin);
}

// A refused key or value, kept with its position so that Read can pick the earliest one.
struct Fault {
  toml::source_position where;
  std::string message;
};

// Reads one file's text. It holds views only, so the content and the file name must outlive it,
// and `faults_` is not cleared between calls, so one Reader serves one Read.
class Reader {
 public:
  Reader(std::string_view content, std::string_view fileName) : content_(content), fileName_(fileName) {}

  SettingsTexts Read() {
    RefuseDeepNesting();
    toml::table root;
    try {
      root = toml::parse(content_, fileName_);
    } catch (const toml::parse_error& e) {
      // A syntax error ends the reading at once, as there is no table to walk; faults in keys and
      // values are collected instead.
      throw SettingsError(Where(e.source().begin) + std::string(e.description()));
    }
    SettingsTexts texts = SettingsTexts::StartUp();
    for (auto&& [key, node] : root) {
      const std::string_view name = key.str();
      if (IsTableName(name)) {
        if (const toml::table* table = node.as_table()) {
          for (auto&& [waveKey, waveNode] : *table) {
            // The table name and the inner key are joined into the full settings key, e.g.
            // "wave1.center_x".
            Take(texts, std::string(name) + "." + std::string(waveKey.str()), waveKey, waveNode);
          }
        } else {
          Refuse(key, std::string(name) + ": expected a table of " + (name == "rain" ? "rain" : "wave") +
                          " settings, [" + std::string(name) + "]");
        }
      } else if (IsWaveField(name)) {
        Refuse(key, std::string(name) + ": unknown key; wave settings belong in a table [wave1] to [wave4]");
      } else {
        Take(texts, std::string(name), key, node);
      }
    }
    if (!faults_.empty()) {
      const Fault* first = &faults_.front();
      for (const Fault& fault : faults_) {
        if (std::tie(fault.where.line, fault.where.column) < std::tie(first->where.line, first->where.column)) {
          first = &fault;
        }
      }
      throw SettingsError(Where(first->where) + first->message);
    }
    return texts;
  }

 private:
  std::string Where(const toml::source_position& position) const { return Where(position.line); }
  std::string Where(std::size_t line) const { return std::string(fileName_) + ":" + std::to_string(line) + ": "; }

  // Settings nest two deep at most ([wave1] then center_x, or wave1.center_x). Deeper text is refused
  // before the parser sees it: the parser recurses for every part of a dotted name, so a crafted name of
  // enough parts would overflow the stack. A fault the parser finds before that point is still the one
  // named, as it is in any other file: the text up to there is shallow and safe to parse.
  void RefuseDeepNesting() const {
    constexpr int kDeepest = 2;
    const std::optional<std::size_t> deep = FirstTooDeep(content_, kDeepest);
    if (!deep) return;
    const std::string_view before = content_.substr(0, *deep);
    const auto line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    try {
      static_cast<void>(toml::parse(before, fileName_));
    } catch (const toml::parse_error& e) {
      // Cutting the text off can itself cause an error on its last line, so only an error that
      // begins on an earlier line takes precedence over the nesting message.
      if (e.source().begin.line < line) throw SettingsError(Where(e.source().begin) + std::string(e.description()));
    }
    throw SettingsError(Where(line) + "nested too deep; settings are at most a table and its key, as wave1.center_x");
  }

  // Records the fault instead of throwing, so that the walk goes on and faults placed earlier in
  // the file are still found.
  void Refuse(const toml::key& key, std::string message) {
    faults_.push_back(Fault{key.source().begin, std::move(message)});
  }

  // Checks one value against the kind its key calls for and stores it. `fullKey` finds the
  // setting, while `key` supplies the position and the short name shown in messages.
  void Take(SettingsTexts& texts, const std::string& fullKey, const toml::key& key, const toml::node& node) {
    bool check = false;
    try {
      // This also serves as the test for a known key: the SettingsError it throws is turned into a
      // fault with a position.
      check = IsCheckKey(fullKey);
    } catch (const SettingsError&) {
      if (node.is_table() && fullKey.find('.') == std::string::npos) {
        Refuse(key, fullKey + ": unknown table; the tables are [wave1] to [wave4] and [rain]");
      } else {
        Refuse(key, fullKey + ": unknown key");
      }
      return;
    }
    const std::string_view leaf = key.str();
    if (check) {
      if (const auto* value = node.as_boolean()) {
        // A quoted "true" is not taken as a boolean; it gets a message showing the line without
        // quotes, e.g. tile = true.
        SetByKey(texts, fullKey, value->get() ? "true" : "false");
      } else if (const auto* text = node.as_string(); text && (text->get() == "true" || text->get() == "false")) {
        Refuse(key, fullKey + ": expected true or false without quotes: " + std::string(leaf) + " = " + text->get());
      } else {
        Refuse(key, fullKey + ": expected true or false");
      }
      return;
    }
    if (const auto* text = node.as_string()) {
      // The text is stored without checking that it is a number: `size = "abc"` passes here and
      // fails when ReadSettings converts it.
      SetByKey(texts, fullKey, text->get());
      return;
    }
    std::string message = fullKey + ": expected a quoted text";
    if (node.is_number()) {
      // The hint quotes the number as the file spells it, not as it was parsed: `gain = 1.50`
      // suggests gain = "1.50", with its last zero.
      if (const auto written = WrittenValue(content_, node.source())) {
        message += "; write it as a quoted text: " + std::string(leaf) + " = " + TomlBasicString(*written);
      }
    }
    Refuse(key, std::move(message));
  }

  std::string_view content_;
  std::string_view fileName_;
  std::vector<Fault> faults_;
};

}  // namespace

std::string WriteSettingsFile(const SettingsTexts& texts) {
  std::string out = "# Ripplesmith settings\n";
  // These keys must come before the first table heading, because TOML counts keys after a heading
  // as part of that table.
  for (const char* key : {"size", "gain", "normalize", "adjust_screen", "tile", "frames"}) WriteKey(out, texts, key, key);
  for (int n = 1; n <= heightfield::kWaveCount; ++n) {
    const std::string table = "wave" + std::to_string(n);
    out += "\n[" + table + "]\n";
    for (const char* field : {"center_x", "center_y", "wavelength", "amplitude", "polarity", "cycles"}) {
      WriteKey(out, texts, table + "." + field, field);
    }
  }
  // The rain's table only while it is in use: with no drops the file is the one it always was.
  if (RainInUse(texts)) {
    out += "\n[rain]\n";
    for (const char* field :
         {"drops", "seed", "radius", "wavelength", "rings", "life", "amplitude", "variation", "overlap"}) {
      WriteKey(out, texts, std::string("rain.") + field, field);
    }
  }
  return out;
}

// Opens no file: `content` is the text already loaded, and `fileName` serves only to name the file
// in errors.
SettingsTexts ReadSettingsFile(std::string_view content, std::string_view fileName) {
  return Reader(content, fileName).Read();
}

}  // namespace settings
