#include "settings/toml_depth.h"

namespace settings {
namespace {

// Reads the text as the TOML parser does, as far as nesting goes: table headers, keys and their dotted
// parts, and values, skipping strings and comments whole so that nothing inside them counts. Only arrays
// and inline tables recurse, and never past `deepest` + 1, since the scan stops as soon as a name or a
// bracket goes deeper.
class DepthScan {
 public:
  DepthScan(std::string_view text, int deepest) : text_(text), deepest_(deepest) {}

  std::optional<std::size_t> Run() {
    int table = 0;  // the parts of the last table header
    for (;;) {
      SkipSpace();
      if (AtEnd() || found_) break;
      if (Peek() == '[') {
        ++at_;
        if (Peek() == '[') ++at_;
        table = Key(0);
        SkipLine();
        continue;
      }
      const int parts = Key(table);
      if (found_) break;
      SkipBlanks();
      if (parts > 0 && Peek() == '=') {
        ++at_;
        Value(table + parts);
        if (found_) break;
      }
      // The rest of the line is a comment or a fault the parser stops at. Either way the scan goes on from
      // the next line, so that a part it misread cannot hide a deep key after it.
      SkipLine();
    }
    return found_;
  }

 private:
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
  bool LooksAt(std::string_view what) const { return text_.substr(at_).starts_with(what); }

  void SkipBlanks() {
    while (Peek() == ' ' || Peek() == '\t') ++at_;
  }
  void SkipLine() {
    while (!AtEnd() && Peek() != '\n') ++at_;
  }
  // Blanks, line breaks and comments.
  void SkipSpace() {
    for (;;) {
      SkipBlanks();
      if (Peek() == '#') SkipLine();
      if (AtEnd() || (Peek() != '\n' && Peek() != '\r')) return;
      ++at_;
    }
  }

  // Any byte that does not end a name is taken as part of it: a byte the parser refuses in a bare key
  // stops the parser there, and counting on past it can only find a depth, never miss one.
  static bool ContinuesBareKey(char c) {
    switch (c) {
      case ' ': case '\t': case '\n': case '\r': case '.': case '=': case '"': case '\'':
      case '[': case ']': case '{': case '}': case ',': case '#':
        return false;
      default:
        return true;
    }
  }

  // A one-line string from its opening quote, escapes skipped in a basic one; it ends at its closing quote
  // or, unclosed, at the line's end.
  void SkipOneLineString() {
    const char quote = Peek();
    ++at_;
    while (!AtEnd() && Peek() != '\n') {
      const char c = Peek();
      ++at_;
      if (c == quote) return;
      if (c == '\\' && quote == '"' && !AtEnd() && Peek() != '\n') ++at_;
    }
  }

  // A multi-line string from its opening three quotes to its closing three, which up to two more quotes may
  // precede (they belong to the text).
  void SkipMultiLineString() {
    const char quote = Peek();
    const char delimiter[] = {quote, quote, quote};
    at_ += 3;
    while (!AtEnd()) {
      if (quote == '"' && Peek() == '\\') {
        at_ += 2;
        continue;
      }
      if (LooksAt(std::string_view(delimiter, 3))) {
        at_ += 3;
        for (int extra = 0; extra < 2 && Peek() == quote; ++extra) ++at_;
        return;
      }
      ++at_;
    }
  }

  void SkipString() {
    const char quote = Peek();
    if (Peek(1) == quote && Peek(2) == quote) SkipMultiLineString();
    else SkipOneLineString();
  }

  // A key, bare or quoted, of one or more dotted parts, at depth `before` + 1 for its first part. Gives the
  // number of parts; 0 when no key starts here.
  int Key(int before) {
    int parts = 0;
    for (;;) {
      SkipBlanks();
      const std::size_t start = at_;
      if (Peek() == '"' || Peek() == '\'') SkipOneLineString();
      else while (!AtEnd() && ContinuesBareKey(Peek())) ++at_;
      if (at_ == start) return parts;
      if (before + ++parts > deepest_) {
        found_ = start;
        return parts;
      }
      SkipBlanks();
      if (Peek() != '.') return parts;
      ++at_;
    }
  }

  // The value of a key at depth `depth`: the elements of an array lie one deeper, the keys of an inline
  // table as deep as their parts take them.
  void Value(int depth) {
    SkipBlanks();
    switch (Peek()) {
      case '"':
      case '\'':
        SkipString();
        return;
      case '[':
        if (depth + 1 > deepest_) {
          found_ = at_;
          return;
        }
        ++at_;
        return Elements(depth + 1);
      case '{':
        ++at_;
        return InlineTable(depth);
      default:
        // A number, a date, a boolean: anything up to what ends a value.
        while (!AtEnd() && Peek() != ',' && Peek() != ']' && Peek() != '}' && Peek() != '#' && Peek() != '\n') ++at_;
    }
  }

  void Elements(int depth) {
    for (;;) {
      SkipSpace();
      if (AtEnd() || found_) return;
      if (Peek() == ']') {
        ++at_;
        return;
      }
      if (Peek() == ',') {
        ++at_;
        continue;
      }
      const std::size_t before = at_;
      Value(depth);
      if (at_ == before) return;  // not a value: the parser stops here
    }
  }

  void InlineTable(int depth) {
    for (;;) {
      SkipSpace();
      if (AtEnd() || found_) return;
      if (Peek() == '}') {
        ++at_;
        return;
      }
      if (Peek() == ',') {
        ++at_;
        continue;
      }
      const int parts = Key(depth);
      if (parts == 0 || found_) return;
      SkipBlanks();
      if (Peek() != '=') return;
      ++at_;
      const std::size_t before = at_;
      Value(depth + parts);
      if (at_ == before) return;
    }
  }

  std::string_view text_;
  int deepest_;
  std::size_t at_ = 0;
  std::optional<std::size_t> found_;
};

}  // namespace

std::optional<std::size_t> FirstTooDeep(std::string_view content, int deepest) {
  return DepthScan(content, deepest).Run();
}

}  // namespace settings
