#include "controls/EditHex.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <algorithm>
#include <cstdint>

#include "numbers/integer_text.h"

namespace {

bool IsControlCharacter(QChar c) { return c.unicode() < 0x20; }
bool IsDecimalDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(QChar c) {
  return IsDecimalDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

int HexDigitValue(QChar c) {
  if (IsDecimalDigit(c)) return c.unicode() - u'0';
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return c.unicode() - u'a' + 10;
}

// QLineEdit caps its text at maxLength, an int, and counts positions in int; the texts measured here are
// the edit's own or the short canonical ones made from it.
int Length(const QString& s) { return static_cast<int>(s.size()); }

QString Keep(const QString& s, bool (*isWanted)(QChar)) {
  QString kept;
  kept.reserve(s.size());
  for (const QChar c : s) {
    if (IsControlCharacter(c) || isWanted(c)) kept.append(c);
  }
  return kept;
}

std::int32_t ReadInteger(const QString& s) { return numbers::ParseInteger(s.toStdString()); }

QString FromStd(const std::string& s) { return QString::fromStdString(s); }

QString HexText(std::int32_t value, std::int32_t digits) {
  return QStringLiteral("$") + FromStd(numbers::FormatHex(value, digits));
}

// A key press that would make the character the edit reacts to: printable characters and the control
// characters keys produce (Backspace, Ctrl+letter such as Ctrl+V), and Enter, whose carriage return
// QLineEdit discards. Tab and Escape are the form's (focus, cancel), and Delete and the arrows make no
// character; some platforms still attach one to Delete, so it is named here.
bool MakesCharacter(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
      return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return true;
    default:
      return !event.text().isEmpty();
  }
}

// setProperty and a form's stdset="0" properties pass any int for an enumeration; a value outside it
// would leave the field in a state none of its rules describe, so such a write is ignored.
template <typename Enum>
bool IsMember(Enum value, Enum last) {
  return static_cast<int>(value) >= 0 && static_cast<int>(value) <= static_cast<int>(last);
}

}  // namespace

TEditHex::TEditHex(QWidget* parent) : QLineEdit(parent) { ApplyAlignment(); }

QString TEditHex::text() const { return FNumeralOnly ? RemoveGroupMarks(editText()) : editText(); }

void TEditHex::setText(const QString& value) {
  if (!FNumeralOnly) {
    setEditText(value);
    return;
  }
  QString v = value;
  if (FNumericType == HexDecimal && !v.startsWith(u'$')) v.prepend(u'$');
  v = CanonicalNumber(v);
  if (FNegative) v.prepend(u'-');
  setEditText(DecorateNumber(v));
}

QString TEditHex::editText() const { return QLineEdit::text(); }

void TEditHex::setEditText(const QString& value) { QLineEdit::setText(value); }

void TEditHex::SetAlignment(TAlignment value) {
  if (value == FAlignment || !IsMember(value, taCenter)) return;
  FAlignment = value;
  ApplyAlignment();
}

void TEditHex::ApplyAlignment() {
  Qt::Alignment horizontal = Qt::AlignLeft;
  switch (FAlignment) {
    case taLeftJustify:
      break;
    case taRightJustify:
      horizontal = Qt::AlignRight;
      break;
    case taCenter:
      horizontal = Qt::AlignHCenter;
      break;
  }
  QLineEdit::setAlignment(horizontal | Qt::AlignVCenter);
}

void TEditHex::SetFourDigit(bool value) {
  if (value == FFourDigit) return;
  FFourDigit = value;
  if (FNumeralOnly) RewriteForPropertyChange(false);
}

void TEditHex::SetMaxPlaces(TNumericalPlace value) {
  if (value == FMaxPlaces || !IsMember(value, places8)) return;
  FMaxPlaces = value;
  place = value == places2 ? 2 : value == places4 ? 4 : 8;
  if (FNumeralOnly) RewriteForPropertyChange(false);
}

void TEditHex::SetNegative(bool value) {
  if (value == FNegative) return;
  FNegative = value;
  if (FNumeralOnly) RewriteForPropertyChange(true);
}

void TEditHex::SetNumeralOnly(bool value) {
  if (value == FNumeralOnly) return;
  FNumeralOnly = value;
  if (FNumeralOnly) RewriteForPropertyChange(true);
}

void TEditHex::SetNumericType(TNumericalType value) {
  if (value == FNumericType || !IsMember(value, HexDecimal)) return;
  FNumericType = value;
  if (FNumeralOnly) RewriteForPropertyChange(false);
}

// canonicalFirst: Negative and NumeralOnly first bring the text to canonical form, so their read cannot
// fail. FourDigit, MaxPlaces and NumericType read the text as it stands: a leading "-" then makes the value
// negative, and a text that is no integer throws from here, before anything is written.
void TEditHex::RewriteForPropertyChange(bool canonicalFirst) {
  QString t = RemoveGroupMarks(editText());
  if (canonicalFirst) t = CanonicalNumber(t);
  const std::int32_t value = ReadInteger(t);
  // A negative value comes out as eight hexadecimal digits whatever `place` is; CanonicalNumber then
  // turns a too-long one into zero.
  QString s = FNumericType == HexDecimal ? HexText(value, place) : FromStd(numbers::FormatInteger(value));
  s = CanonicalNumber(s);
  if (FNegative) s.prepend(u'-');
  setEditText(FFourDigit ? DecorateNumber(s) : s);
}

void TEditHex::Loaded() {
  const Selection all{editText(), 0, Length(editText())};
  // An unfocused QLineEdit would paint the highlight; keep the selection until the field has the focus.
  if (hasFocus()) {
    Show(all);
  } else {
    keptSelection_ = all;
  }
}

void TEditHex::ReformatInPlace() {
  const QString text = editText();
  const int length = Length(text);
  const Selection before = CurrentSelection();
  const int fromEndAnchor = length - before.anchor;
  const int fromEndCaret = length - before.caret;

  QString s;
  if (FNumericType == Decimal) {
    s = CanonicalNumber(KeepDecimalDigits(text));
  } else {
    s = CanonicalNumber(QStringLiteral("$") + KeepHexDigits(text));
    // s is canonical ("$" and `place` hex digits), which the integer syntax always reads.
    s = HexText(ReadInteger(s), place);
  }
  if (FNegative) s.prepend(u'-');
  s = DecorateNumber(s);
  setEditText(s);

  // Keep anchor and caret at their distance from the end of the text. When the text shrank by more than
  // that distance the position would fall before the start; an edit has no such place, so use the start.
  const int newLength = Length(s);
  Show({s, std::max(0, newLength - fromEndAnchor), std::max(0, newLength - fromEndCaret)});
}

QString TEditHex::KeepDecimalDigits(const QString& s) const { return Keep(s, IsDecimalDigit); }

QString TEditHex::KeepHexDigits(const QString& s) const { return Keep(s, IsHexDigit); }

QString TEditHex::RemoveGroupMarks(const QString& s) const {
  QString result = s;
  result.remove(u'_');
  return result;
}

QString TEditHex::CanonicalNumber(const QString& text) const {
  QString s = text;
  if (s.startsWith(u'-')) s.remove(0, 1);
  bool valid = !s.isEmpty();
  const bool hex = s.startsWith(u'$');
  if (hex) s.remove(0, 1);

  if (hex) {
    if (!std::all_of(s.cbegin(), s.cend(), IsHexDigit)) valid = false;
    // Leading zeros do not count against `place`.
    qsizetype zeros = 0;
    while (zeros < s.size() && s[zeros] == u'0') ++zeros;
    s.remove(0, zeros);
    s.remove(u'_');
    if (s.isEmpty() || s.size() > place) valid = false;
    // At most `place` (<= 8) digits: the pattern fits 32 bits and is taken as two's complement.
    std::uint32_t pattern = 0;
    if (valid) {
      for (const QChar c : s) pattern = (pattern << 4) | static_cast<std::uint32_t>(HexDigitValue(c));
    }
    return HexText(static_cast<std::int32_t>(pattern), place);
  }

  // s may still begin with "-" (the text began with two); the digits after it decide validity.
  const QString t = s.startsWith(u'-') ? s.mid(1) : s;
  if (t.isEmpty() || !std::all_of(t.cbegin(), t.cend(), IsDecimalDigit)) valid = false;
  // Leading zeros count against the ten-digit limit. Ten digits are compared as text against the
  // largest 32-bit value, so nothing above 2147483647 is read and the sign can never overflow.
  if (valid && (t.size() > 10 || (t.size() == 10 && t > QStringLiteral("2147483647")))) valid = false;
  const std::int32_t value = valid ? ReadInteger(s) : 0;
  return FromStd(numbers::FormatInteger(value));
}

QString TEditHex::DecorateNumber(const QString& text) const {
  QString s = text;
  const bool negative = s.startsWith(u'-');
  if (negative) s.remove(0, 1);
  const bool dollar = s.startsWith(u'$');
  if (dollar) s.remove(0, 1);
  if (FFourDigit) {
    // Groups of four counted from the right end.
    for (qsizetype n = s.size() - 4; n > 0; n -= 4) s.insert(n, u'_');
  }
  if (dollar) s.prepend(u'$');
  if (negative) s.prepend(u'-');
  return s;
}

void TEditHex::keyPressEvent(QKeyEvent* event) {
  const bool character = MakesCharacter(*event);
  QLineEdit::keyPressEvent(event);
  if (character && FNumeralOnly) ReformatInPlace();
}

// Text committed by an input method is typed text as much as a key's character is.
void TEditHex::inputMethodEvent(QInputMethodEvent* event) {
  const bool committed = !event->commitString().isEmpty();
  QLineEdit::inputMethodEvent(event);
  if (committed && FNumeralOnly) ReformatInPlace();
}

void TEditHex::focusOutEvent(QFocusEvent* event) {
  // QLineEdit drops the selection except when a popup (the context menu) or another window takes the
  // focus; then the edit holds it itself, and whatever happens to it meanwhile (Select All from the
  // menu) must not be undone on the way back. So keep only what the base handling dropped.
  const Selection before = CurrentSelection();
  QLineEdit::focusOutEvent(event);
  if (CurrentSelection() == before) {
    keptSelection_.reset();
  } else {
    keptSelection_ = before;
  }
}

void TEditHex::focusInEvent(QFocusEvent* event) {
  // What to show: the kept selection if the text is still the one it was taken on; otherwise whatever
  // the last text write left. Either way not QLineEdit's select-all on a Tab focus-in.
  Selection toShow = CurrentSelection();
  if (keptSelection_ && keptSelection_->text == toShow.text) toShow = *keptSelection_;
  keptSelection_.reset();
  QLineEdit::focusInEvent(event);
  Show(toShow);
}

TEditHex::Selection TEditHex::CurrentSelection() const {
  const int caret = cursorPosition();
  if (!hasSelectedText()) return {editText(), caret, caret};
  const int start = selectionStart();
  const int end = selectionEnd();
  return {editText(), caret == start ? end : start, caret};
}

void TEditHex::Show(const Selection& selection) {
  if (selection.anchor == selection.caret) {
    setCursorPosition(selection.caret);
  } else {
    setSelection(selection.anchor, selection.caret - selection.anchor);
  }
}
