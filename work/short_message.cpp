/*
 * Cuts messages down to a readable length in two passes. The first copies the message while
 * looking for quoted texts, and replaces the middle of a long one by an ellipsis, adding its
 * character count; the second cuts the middle out of the whole if it is still too long. Both find
 * their cuts by UTF-8 lead bytes, so valid text is not split inside a character.
 */
#include "work/short_message.h"

#include <cstddef>

namespace work {
namespace {

constexpr std::size_t kLongestQuote = 80;  // characters: about a line's worth
constexpr std::size_t kHead = 40;
constexpr std::size_t kTail = 20;
constexpr std::size_t kLongestMessage = 600;  // bytes
constexpr std::size_t kMessageHead = 400;
constexpr std::size_t kMessageTail = 150;

// UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts characters.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text)
    if (!IsContinuationByte(c)) ++count;
  return count;
}

// The byte offset after the first `characters` characters of `text`.
std::size_t OffsetAfter(std::string_view text, std::size_t characters) {
  std::size_t offset = 0;
  for (std::size_t seen = 0; offset < text.size(); ++offset) {
    if (!IsContinuationByte(text[offset])) {
      // Stops at the next character's first byte, so the continuation bytes of the last one
      // counted are kept: in "éa" the first character ends at offset 2.
      if (seen == characters) break;
      ++seen;
    }
  }
  return offset;
}

// The byte offset where the last `characters` characters of `text` begin.
std::size_t OffsetOfLast(std::string_view text, std::size_t characters) {
  std::size_t offset = text.size();
  for (std::size_t seen = 0; offset > 0 && seen < characters;) {
    --offset;
    if (!IsContinuationByte(text[offset])) ++seen;
  }
  return offset;
}

// A byte offset moved back to the start of the character it falls in.
std::size_t CharacterStart(std::string_view text, std::size_t offset) {
  while (offset > 0 && offset < text.size() && IsContinuationByte(text[offset])) --offset;
  return offset;
}

// An apostrophe inside a word, as in don't, follows a letter and so opens nothing.
bool OpensQuote(std::string_view message, std::size_t i) {
  if (message[i] != '\'' && message[i] != '"') return false;
  if (i == 0) return true;
  const char before = message[i - 1];
  return before == ' ' || before == '(' || before == ':' || before == '=';
}

bool ClosesQuote(std::string_view message, std::size_t i, char quote) {
  if (message[i] != quote) return false;
  if (i + 1 == message.size()) return true;
  const char after = message[i + 1];
  return after == ' ' || after == ':' || after == ',' || after == '.' || after == ';' || after == ')';
}

std::string WithQuotesShortened(std::string_view message) {
  std::string out;
  std::size_t i = 0;
  while (i < message.size()) {
    if (!OpensQuote(message, i)) {
      out += message[i++];
      continue;
    }
    const char quote = message[i];
    std::size_t close = i + 1;
    while (close < message.size() && !ClosesQuote(message, close, quote)) ++close;
    if (close == message.size()) {  // never closed: not a quotation
      // Copies the opening mark alone and goes on right behind it, so a proper quotation later in
      // the message is still found.
      out += message[i++];
      continue;
    }
    const std::string_view text = message.substr(i + 1, close - i - 1);
    const std::size_t characters = CharacterCount(text);
    out += quote;
    if (characters <= kLongestQuote) {
      out += text;
      out += quote;
    } else {
      out += text.substr(0, OffsetAfter(text, kHead));
      out += "\u2026";
      out += text.substr(OffsetOfLast(text, kTail));
      out += quote;
      out += " (" + std::to_string(characters) + " characters)";
    }
    i = close + 1;
  }
  return out;
}

}  // namespace

std::string ShortenedMessage(std::string_view message) {
  std::string text = WithQuotesShortened(message);
  if (text.size() <= kLongestMessage) return text;
  const std::size_t head = CharacterStart(text, kMessageHead);
  // The text is over 600 bytes here, so the subtraction cannot wrap: for 601 ASCII bytes head is
  // 400 and tail 451, with 51 left out.
  const std::size_t tail = CharacterStart(text, text.size() - kMessageTail);
  return text.substr(0, head) + "\u2026 (" + std::to_string(tail - head) + " bytes left out) \u2026" + text.substr(tail);
}

}  // namespace work
