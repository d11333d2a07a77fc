#pragma once

#include <QLineEdit>
#include <QString>

#include <cstdint>
#include <optional>

class QFocusEvent;
class QInputMethodEvent;
class QKeyEvent;

// The single-line edit used for every number field. With its defaults it behaves as a plain QLineEdit,
// plus three things: the text alignment is a property, the whole text is selected once the form has
// loaded, and a field remembers its selection while the focus is elsewhere instead of selecting all on a
// Tab focus-in. With NumeralOnly on it keeps its text as a canonical number: decimal, or "$" and `place`
// upper-case hexadecimal digits, optionally with a leading "-" (Negative) and digits grouped by four with
// "_" (FourDigit), rewritten after every typed character, every property change and every Text write.
//
// Text and EditText: EditText is the raw text of the edit (QLineEdit::text()/setText()). Text applies the
// number rules while NumeralOnly is on. QLineEdit::text()/setText() are not virtual, so this class hides
// them with its own and declares the `text` property again: a call through a TEditHex*, setProperty("text")
// and a Designer form's `text` all reach the Text rules. Only a call through a QLineEdit* bypasses them.
//
// Errors: the FourDigit, MaxPlaces and NumericType writes read the current text as an integer and throw
// numbers::ConversionError when it is not one (the new value is then stored, the text left as it was).
// Every other operation, and every event handler, is free of exceptions.
class TEditHex : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText USER true)
  Q_PROPERTY(TAlignment Alignment READ Alignment WRITE SetAlignment)
  Q_PROPERTY(bool FourDigit READ FourDigit WRITE SetFourDigit)
  Q_PROPERTY(TNumericalPlace MaxPlaces READ MaxPlaces WRITE SetMaxPlaces)
  Q_PROPERTY(bool Negative READ Negative WRITE SetNegative)
  Q_PROPERTY(bool NumeralOnly READ NumeralOnly WRITE SetNumeralOnly)
  Q_PROPERTY(TNumericalType NumericType READ NumericType WRITE SetNumericType)
  Q_PROPERTY(QString Text READ text WRITE setText)
  Q_PROPERTY(QString EditText READ editText WRITE setEditText)

 public:
  // A fixed underlying type: the property system writes any int into these, and a value outside the
  // enumeration must still be a valid value for the setters to refuse.
  enum TAlignment : int { taLeftJustify, taRightJustify, taCenter };
  Q_ENUM(TAlignment)
  enum TNumericalType : int { Decimal, HexDecimal };
  Q_ENUM(TNumericalType)
  enum TNumericalPlace : int { places2, places4, places8 };
  Q_ENUM(TNumericalPlace)

  explicit TEditHex(QWidget* parent = nullptr);

  // Text: RemoveGroupMarks(EditText) while NumeralOnly is on, else EditText.
  QString text() const;
  // With NumeralOnly off stores the value as it is; with it on stores its canonical form. Never throws.
  void setText(const QString& value);

  QString editText() const;
  void setEditText(const QString& value);

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value);
  bool FourDigit() const { return FFourDigit; }
  void SetFourDigit(bool value);  // may throw numbers::ConversionError
  TNumericalPlace MaxPlaces() const { return FMaxPlaces; }
  void SetMaxPlaces(TNumericalPlace value);  // may throw numbers::ConversionError
  bool Negative() const { return FNegative; }
  void SetNegative(bool value);
  bool NumeralOnly() const { return FNumeralOnly; }
  void SetNumeralOnly(bool value);
  TNumericalType NumericType() const { return FNumericType; }
  void SetNumericType(TNumericalType value);  // may throw numbers::ConversionError

  // Qt has no after-loading notification: a form calls this on each field once setupUi has set its
  // properties. It selects the whole text, which the field shows when it first receives the focus.
  virtual void Loaded();

  // Rewrites EditText in canonical form from the digits it holds, keeping the caret's and the selection's
  // distance from the end of the text. Runs after every typed character while NumeralOnly is on.
  virtual void ReformatInPlace();

  // The number text rules: pure functions of their argument (CanonicalNumber also reads `place`,
  // DecorateNumber `FFourDigit`). Control characters (below U+0020) pass through the two Keep rules.
  virtual QString KeepDecimalDigits(const QString& s) const;
  virtual QString KeepHexDigits(const QString& s) const;
  // "$" and exactly `place` upper-case digits, or plain decimal in -2147483647..2147483647; anything
  // malformed or out of range becomes zero. Drops one leading "-", so only "--5" comes out negative.
  virtual QString CanonicalNumber(const QString& s) const;
  // Keeps a leading "-" and "$" in front and, with FourDigit, groups the rest by four from the right.
  virtual QString DecorateNumber(const QString& s) const;
  virtual QString RemoveGroupMarks(const QString& s) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

  TAlignment FAlignment = taLeftJustify;
  bool FFourDigit = false;
  TNumericalPlace FMaxPlaces = places8;
  bool FNegative = false;
  bool FNumeralOnly = false;
  TNumericalType FNumericType = HexDecimal;
  std::int32_t place = 8;

 private:
  // A selection as the user made it: anchor and caret, so a backwards selection comes back backwards.
  struct Selection {
    QString text;  // the text it was taken on; a selection is meaningless on any other
    int anchor = 0;
    int caret = 0;
    bool operator==(const Selection&) const = default;
  };

  void ApplyAlignment();
  void RewriteForPropertyChange(bool canonicalFirst);
  Selection CurrentSelection() const;
  void Show(const Selection& selection);

  // The selection the field had when it lost the focus and QLineEdit dropped it (or that Loaded() gave
  // it), shown again on the next focus-in. QLineEdit clears the selection on focus-out so that unfocused fields show no
  // highlight; keeping it here preserves both that look and the selection itself.
  std::optional<Selection> keptSelection_;
};
