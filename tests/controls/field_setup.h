#pragma once

#include <QApplication>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include "controls/EditHex.h"

// The number properties of a field under test, applied in a form's order with an empty text (which never
// fails), then the starting text written raw through EditText.
struct FieldSetup {
  TEditHex::TNumericalType type = TEditHex::HexDecimal;
  TEditHex::TNumericalPlace places = TEditHex::places8;
  bool fourDigit = false;
  bool negative = false;
  bool numeralOnly = true;
};

inline constexpr FieldSetup kHex8{};
inline constexpr FieldSetup kHex8Grouped{TEditHex::HexDecimal, TEditHex::places8, true};
inline constexpr FieldSetup kHex2{TEditHex::HexDecimal, TEditHex::places2};
inline constexpr FieldSetup kDecimal{TEditHex::Decimal};

inline void Configure(TEditHex& field, const FieldSetup& setup, const QString& editText) {
  field.SetFourDigit(setup.fourDigit);
  field.SetMaxPlaces(setup.places);
  field.SetNegative(setup.negative);
  field.SetNumeralOnly(setup.numeralOnly);
  field.SetNumericType(setup.type);
  field.setEditText(editText);
}

inline std::ostream& operator<<(std::ostream& out, const FieldSetup& s) {
  return out << (s.type == TEditHex::Decimal ? "decimal" : "hex") << " place "
             << (s.places == TEditHex::places2 ? 2 : s.places == TEditHex::places4 ? 4 : 8)
             << (s.fourDigit ? " FourDigit" : "") << (s.negative ? " Negative" : "")
             << (s.numeralOnly ? " NumeralOnly" : "");
}

// Shows a top-level widget, makes its window active and waits for it, so focus changes and key clicks
// behave as they do for a person at the keyboard.
inline void ShowActive(QWidget& window) {
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// gtest prints QString as its UTF-8 text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* out) { *out << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
