// The number text rules of TEditHex and the writes that rewrite the text while NumeralOnly is on.
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "controls/EditHex.h"
#include "numbers/conversion_error.h"
#include "numbers/integer_text.h"
#include "tests/controls/field_setup.h"

namespace {

enum class Rule { KeepDecimalDigits, KeepHexDigits, CanonicalNumber, DecorateNumber, RemoveGroupMarks };

struct RuleCase {
  Rule rule;
  TEditHex::TNumericalPlace places;
  bool fourDigit;
  QString input;
  QString expected;
};

void PrintTo(const RuleCase& c, std::ostream* out) {
  static const char* const kNames[] = {"KeepDecimalDigits", "KeepHexDigits", "CanonicalNumber",
                                       "DecorateNumber", "RemoveGroupMarks"};
  *out << kNames[static_cast<int>(c.rule)] << "(\"" << c.input.toStdString() << "\") place "
       << (c.places == TEditHex::places2 ? 2 : c.places == TEditHex::places4 ? 4 : 8)
       << (c.fourDigit ? " FourDigit" : "");
}

QString Apply(const TEditHex& field, Rule rule, const QString& s) {
  switch (rule) {
    case Rule::KeepDecimalDigits:
      return field.KeepDecimalDigits(s);
    case Rule::KeepHexDigits:
      return field.KeepHexDigits(s);
    case Rule::CanonicalNumber:
      return field.CanonicalNumber(s);
    case Rule::DecorateNumber:
      return field.DecorateNumber(s);
    case Rule::RemoveGroupMarks:
      return field.RemoveGroupMarks(s);
  }
  return {};
}

class NumberTextRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(NumberTextRule, GivesTheExpectedText) {
  const RuleCase& c = GetParam();
  TEditHex field;  // NumeralOnly off: these writes only set place and FFourDigit
  field.SetMaxPlaces(c.places);
  field.SetFourDigit(c.fourDigit);
  EXPECT_EQ(Apply(field, c.rule, c.input), c.expected);
}

constexpr auto p2 = TEditHex::places2;
constexpr auto p4 = TEditHex::places4;
constexpr auto p8 = TEditHex::places8;
constexpr auto Canonical = Rule::CanonicalNumber;
constexpr auto Decorate = Rule::DecorateNumber;

INSTANTIATE_TEST_SUITE_P(
    EditHex, NumberTextRule,
    ::testing::Values(
        // Hexadecimal: "$" and exactly `place` digits; anything malformed, empty or too long is zero.
        RuleCase{Canonical, p8, false, "$00ff", "$000000FF"},
        RuleCase{Canonical, p8, false, "$0000", "$00000000"},
        RuleCase{Canonical, p8, false, "$", "$00000000"},
        RuleCase{Canonical, p8, false, "$123456789", "$00000000"},  // nine significant digits
        RuleCase{Canonical, p8, false, "$000000000001", "$00000001"},  // leading zeros do not count
        RuleCase{Canonical, p8, false, "$FFFFFFFF", "$FFFFFFFF"},  // a negative pattern keeps its digits
        RuleCase{Canonical, p8, false, "$12_34", "$00000000"},  // a group mark is no hex digit
        RuleCase{Canonical, p8, false, "$-5", "$00000000"},
        RuleCase{Canonical, p8, false, "-$ff", "$000000FF"},  // one leading "-" is dropped
        RuleCase{Canonical, p8, false, "$ 1", "$00000000"},
        RuleCase{Canonical, p2, false, "$1FF", "$00"},
        RuleCase{Canonical, p2, false, "$ff", "$FF"},
        RuleCase{Canonical, p2, false, "$0001", "$01"},
        RuleCase{Canonical, p4, false, "$12345", "$0000"},
        // Decimal: no leading zeros, ten digits at most (leading zeros count), nothing above 2147483647.
        RuleCase{Canonical, p8, false, "00000000001", "0"},  // eleven digits
        RuleCase{Canonical, p8, false, "0000000001", "1"},
        RuleCase{Canonical, p8, false, "2147483647", "2147483647"},
        RuleCase{Canonical, p8, false, "2147483648", "0"},
        RuleCase{Canonical, p8, false, "3000000000", "0"},
        RuleCase{Canonical, p8, false, "0999999999", "999999999"},
        RuleCase{Canonical, p8, false, "12a", "0"},
        RuleCase{Canonical, p8, false, " 5", "0"},
        RuleCase{Canonical, p8, false, "", "0"},
        RuleCase{Canonical, p8, false, "-42", "42"},  // only a second "-" survives
        RuleCase{Canonical, p8, false, "--5", "-5"},
        RuleCase{Canonical, p8, false, "--", "0"},
        RuleCase{Canonical, p8, false, "---5", "0"},
        RuleCase{Canonical, p8, false, "--2147483647", "-2147483647"},
        RuleCase{Canonical, p8, false, "--2147483648", "0"},
        // Grouping by four from the right, sign and "$" kept in front.
        RuleCase{Decorate, p8, true, "-$12345678", "-$1234_5678"},
        RuleCase{Decorate, p8, true, "1234567890", "12_3456_7890"},
        RuleCase{Decorate, p8, true, "12345", "1_2345"},
        RuleCase{Decorate, p8, true, "1234", "1234"},
        RuleCase{Decorate, p8, true, "-$", "-$"},
        RuleCase{Decorate, p8, false, "-$12345678", "-$12345678"},
        // Filters keep control characters (here Tab, Backspace, U+0001) and the wanted digits only.
        RuleCase{Rule::KeepHexDigits, p8, false, "x1g2F", "12F"},
        RuleCase{Rule::KeepHexDigits, p8, false, "$0000_00FF5", "000000FF5"},
        RuleCase{Rule::KeepHexDigits, p8, false, QString::fromUtf16(u"\t\u00e9a\x01"), "\ta\x01"},
        RuleCase{Rule::KeepDecimalDigits, p8, false, "a1-2", "12"},
        RuleCase{Rule::KeepDecimalDigits, p8, false, QString::fromUtf16(u"1\b2\u00b2"), "1\b2"},  // superscript two
        RuleCase{Rule::RemoveGroupMarks, p8, false, "-$0000_00FF", "-$000000FF"},
        RuleCase{Rule::RemoveGroupMarks, p8, false, "__", ""}));

// The Negative and NumeralOnly writes, the Text write and ReformatInPlace never fail because the integer
// conversion they end in only ever reads CanonicalNumber's output.
TEST(EditHexCanonicalNumber, IsAlwaysReadableAsAnInteger) {
  const QString inputs[] = {"",        "-",          "--",          "$",           "-$",          "$-",
                            "--$1",    "$FFFFFFFF",  "$80000000",   "--2147483647", "2147483647", "-0",
                            "--0",     "$0_0",       "\t1",         "1\t",         "+5",          "0x10",
                            " 7",      "99999999999", "$FFFFFFFFF", "--00000000001"};
  for (const auto places : {p2, p4, p8}) {
    TEditHex field;
    field.SetMaxPlaces(places);
    for (const QString& input : inputs) {
      const QString canonical = field.CanonicalNumber(input);
      EXPECT_NO_THROW(numbers::ParseInteger(canonical.toStdString())) << '"' << input.toStdString() << '"';
    }
  }
}

struct TextWriteCase {
  FieldSetup setup;
  QString value;
  QString editText;
};

TEST(EditHexText, WriteStoresTheCanonicalForm) {
  const TextWriteCase cases[] = {
      {kHex8, "", "$00000000"},
      {kDecimal, "", "0"},
      {kHex8, "12", "$00000012"},  // a hexadecimal field reads a bare "12" as hexadecimal
      {kDecimal, "$ff", "$000000FF"},  // a "$" wins over the decimal type
      {kDecimal, "007", "7"},
      {kHex2, "1FF", "$00"},
      {kHex8Grouped, "ff", "$0000_00FF"},
      {{TEditHex::HexDecimal, p8, true, true}, "$FFFFFF01", "-$FFFF_FF01"},
      {{TEditHex::Decimal, p8, false, true}, "5", "-5"},
      {{TEditHex::Decimal, p8, false, true}, "--5", "--5"},
      {{TEditHex::Decimal, p8, false, false, false}, " any_text\t", " any_text\t"},
  };
  for (const TextWriteCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.setup << " Text := \"" << c.value.toStdString() << '"');
    TEditHex field;
    Configure(field, c.setup, "");
    EXPECT_NO_THROW(field.setText(c.value));
    EXPECT_EQ(field.editText(), c.editText);
  }
}

struct PropertyWriteCase {
  const char* name;
  FieldSetup setup;
  QString before;
  std::function<void(TEditHex&)> write;
  QString after;
};

TEST(EditHexPropertyWrite, RewritesTheTextWhileNumeralOnlyIsOn) {
  const PropertyWriteCase cases[] = {
      // A leading "-" is part of the value re-read by FourDigit: -255 is FFFFFF01 in 32 bits.
      {"FourDigit on re-reads a negative text", {TEditHex::HexDecimal, p8, false, true}, "-$000000FF",
       [](TEditHex& f) { f.SetFourDigit(true); }, "-$FFFF_FF01"},
      {"FourDigit off", kHex8Grouped, "$0000_00FF", [](TEditHex& f) { f.SetFourDigit(false); }, "$000000FF"},
      {"Decimal from hex", kHex8, "$000000FF", [](TEditHex& f) { f.SetNumericType(TEditHex::Decimal); }, "255"},
      // -1 loses its sign to CanonicalNumber, as any single leading "-" does.
      {"Decimal from all ones", kHex8, "$FFFFFFFF", [](TEditHex& f) { f.SetNumericType(TEditHex::Decimal); },
       "1"},
      {"hex from decimal", kDecimal, "255", [](TEditHex& f) { f.SetNumericType(TEditHex::HexDecimal); },
       "$000000FF"},
      {"hex from a negative decimal", kDecimal, "-5",
       [](TEditHex& f) { f.SetNumericType(TEditHex::HexDecimal); }, "$FFFFFFFB"},
      {"places2 keeps a fitting value", kHex8, "$000000FF", [](TEditHex& f) { f.SetMaxPlaces(p2); }, "$FF"},
      {"places2 zeroes a value too long", kHex8, "$00000100", [](TEditHex& f) { f.SetMaxPlaces(p2); }, "$00"},
      {"places4 zeroes a negative value", {TEditHex::HexDecimal, p8, false, true}, "-$00000001",
       [](TEditHex& f) { f.SetMaxPlaces(p4); }, "-$0000"},
      // Negative and NumeralOnly first take the canonical form, so no text makes them fail.
      {"Negative on", kHex8, "$000000FF", [](TEditHex& f) { f.SetNegative(true); }, "-$000000FF"},
      {"Negative on over junk", kHex8, "abc", [](TEditHex& f) { f.SetNegative(true); }, "-$00000000"},
      {"Negative off", {TEditHex::Decimal, p8, false, true}, "-12", [](TEditHex& f) { f.SetNegative(false); },
       "12"},
      {"NumeralOnly on reads decimal first", {TEditHex::HexDecimal, p8, false, false, false}, "12",
       [](TEditHex& f) { f.SetNumeralOnly(true); }, "$0000000C"},
      {"NumeralOnly on over junk", {TEditHex::Decimal, p8, false, false, false}, "0.5",
       [](TEditHex& f) { f.SetNumeralOnly(true); }, "0"},
      {"NumeralOnly off keeps the text", kHex8Grouped, "$0000_00FF",
       [](TEditHex& f) { f.SetNumeralOnly(false); }, "$0000_00FF"},
      // Nothing happens: the same value, or NumeralOnly off (the window's free-text fields).
      {"same value", kHex8, "junk", [](TEditHex& f) { f.SetFourDigit(false); }, "junk"},
      {"NumeralOnly off", {TEditHex::HexDecimal, p8, false, false, false}, "0.5",
       [](TEditHex& f) {
         f.SetFourDigit(true);
         f.SetMaxPlaces(p2);
         f.SetNegative(true);
         f.SetNumericType(TEditHex::Decimal);
       },
       "0.5"},
  };
  for (const PropertyWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEditHex field;
    Configure(field, c.setup, c.before);
    EXPECT_NO_THROW(c.write(field));
    EXPECT_EQ(field.editText(), c.after);
  }
}

struct FailingWriteCase {
  const char* name;
  FieldSetup setup;
  QString text;
  std::function<void(TEditHex&)> write;
  std::function<bool(const TEditHex&)> stored;
};

// FourDigit, MaxPlaces and NumericType read the text as it stands; what is no integer ends the write with
// the conversion error, after the new value is stored and before the text is touched.
TEST(EditHexPropertyWrite, UnreadableTextRaisesTheConversionErrorAndStaysAsItWas) {
  const auto fourDigit = [](TEditHex& f) { f.SetFourDigit(true); };
  const auto fourDigitStored = [](const TEditHex& f) { return f.FourDigit(); };
  const FailingWriteCase cases[] = {
      {"empty text", kHex8, "", fourDigit, fourDigitStored},
      {"hex digits without their $", kHex8Grouped, "0000_00FF",
       [](TEditHex& f) { f.SetMaxPlaces(p4); }, [](const TEditHex& f) { return f.MaxPlaces() == p4; }},
      // Text := "--5" leaves exactly this in a decimal field with Negative on.
      {"double minus", {TEditHex::Decimal, p8, false, true}, "--5",
       [](TEditHex& f) { f.SetNumericType(TEditHex::HexDecimal); },
       [](const TEditHex& f) { return f.NumericType() == TEditHex::HexDecimal; }},
      {"nine hex digits", kHex8, "$123456789", fourDigit, fourDigitStored},
      {"letters", kDecimal, "abc", fourDigit, fourDigitStored},
      // A form writes these by name; the error reaches the caller of setProperty all the same.
      {"written by name", kDecimal, "abc", [](TEditHex& f) { f.setProperty("NumericType", "HexDecimal"); },
       [](const TEditHex& f) { return f.NumericType() == TEditHex::HexDecimal; }},
  };
  for (const FailingWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEditHex field;
    Configure(field, c.setup, c.text);
    EXPECT_THROW(c.write(field), numbers::ConversionError);
    EXPECT_TRUE(c.stored(field));
    EXPECT_EQ(field.editText(), c.text);
  }
}

TEST(EditHexPropertyWrite, ConversionErrorQuotesTheTextWithoutGroupMarks) {
  TEditHex field;
  Configure(field, kDecimal, "1_2x");
  try {
    field.SetFourDigit(true);
    FAIL() << "no conversion error";
  } catch (const numbers::ConversionError& error) {
    EXPECT_STREQ(error.what(), "'12x' is not a valid integer value");
  }
}

}  // namespace
