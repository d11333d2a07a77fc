// Typing into a TEditHex with NumeralOnly on: every key that makes a character reformats the text and
// keeps the caret (and selection) at its distance from the end; keys that make none leave the edit as is.
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "controls/EditHex.h"
#include "tests/controls/field_setup.h"

namespace {

// A run of characters typed with keyClicks, or one key click; a key with a text sends that text, as a
// platform does that gives Delete the character U+007F.
struct Keys {
  QString text;
  Qt::Key key = Qt::Key_unknown;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  int repeat = 1;
};
Keys Type(const char* text) { return {text}; }
Keys Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}, int repeat = 1) {
  return {{}, key, modifiers, repeat};
}

struct TypingCase {
  const char* name;
  FieldSetup setup;
  QString before;  // written raw; the caret starts at its end
  std::vector<Keys> keys;
  QString after;
  int caret;
  QString selected = {};
};

void PrintTo(const TypingCase& c, std::ostream* out) { *out << c.name; }

class NumeralTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(NumeralTyping, LeavesTheExpectedTextAndCaret) {
  const TypingCase& c = GetParam();
  TEditHex field;
  Configure(field, c.setup, c.before);
  ShowActive(field);
  field.setFocus();
  for (const Keys& k : c.keys) {
    for (int i = 0; i < k.repeat; ++i) {
      if (k.key == Qt::Key_unknown) {
        QTest::keyClicks(&field, k.text);
      } else if (k.text.isEmpty()) {
        QTest::keyClick(&field, k.key, k.modifiers);
      } else {
        QTest::sendKeyEvent(QTest::Click, &field, k.key, k.text, k.modifiers);
      }
    }
  }
  EXPECT_EQ(field.editText(), c.after);
  EXPECT_EQ(field.cursorPosition(), c.caret);
  EXPECT_EQ(field.selectedText(), c.selected);
}

const auto kDecimalNegative = FieldSetup{TEditHex::Decimal, TEditHex::places8, false, true};

INSTANTIATE_TEST_SUITE_P(
    EditHex, NumeralTyping,
    ::testing::Values(
        TypingCase{"digit at the end", kHex8Grouped, "$0000_00FF", {Type("5")}, "$0000_0FF5", 10},
        TypingCase{"ninth significant digit", kHex8Grouped, "$1234_5678", {Type("9")}, "$0000_0000", 10},
        TypingCase{"backspace", kHex8Grouped, "$0000_0FF5", {Press(Qt::Key_Backspace)}, "$0000_00FF", 10},
        // The caret before "FF" stays two characters from the end although a group mark moved.
        TypingCase{"digit inside",
                   kHex8Grouped,
                   "$0000_00FF",
                   {Press(Qt::Key_Left, {}, 2), Type("1")},
                   "$0000_01FF",
                   8},
        TypingCase{"letter in a hexadecimal field", kHex8, "$000000FF", {Type("g")}, "$000000FF", 9},
        TypingCase{"lower-case hex digit", kHex8, "$0000000F", {Type("a")}, "$000000FA", 9},
        TypingCase{"minus in a decimal field", kDecimal, "123", {Type("-")}, "123", 3},
        TypingCase{"digits into zero", kDecimal, "0", {Type("42")}, "42", 2},
        TypingCase{"digit with Negative on", kDecimalNegative, "-12", {Type("3")}, "-123", 4},
        TypingCase{"eleventh decimal digit", kDecimal, "1234567890", {Type("1")}, "0", 1},
        // The text shrinks by more than the caret's distance from its end: the caret goes to the start.
        TypingCase{"caret before the start", kDecimal, "123456789012", {Press(Qt::Key_Home), Type("1")}, "0", 0},
        // Ctrl+A makes a character too; the selection's start would fall before the text's start.
        TypingCase{"select all over a text that shrinks",
                   kDecimal,
                   "123456789012",
                   {Press(Qt::Key_A, Qt::ControlModifier)},
                   "0",
                   1,
                   "0"},
        // Enter makes a character message although the edit discards it.
        TypingCase{"enter", kDecimal, "007", {Press(Qt::Key_Return)}, "7", 1},
        // Delete makes no character message, even where the platform attaches U+007F to the key: the edit
        // stays as edited until the next typed character.
        TypingCase{"delete",
                   kHex8Grouped,
                   "$0000_00FF",
                   {Press(Qt::Key_Home), Keys{"\x7f", Qt::Key_Delete}},
                   "0000_00FF",
                   0},
        TypingCase{"delete then a digit",
                   kHex8Grouped,
                   "$0000_00FF",
                   {Press(Qt::Key_Home), Press(Qt::Key_Delete), Press(Qt::Key_End), Type("1")},
                   "$0000_0FF1",
                   10},
        // Ctrl+C makes a control character; the reformat keeps the selection as it was, caret included.
        TypingCase{"copy keeps a backward selection",
                   kHex8Grouped,
                   "$0000_00FF",
                   {Press(Qt::Key_Left, Qt::ShiftModifier, 2), Press(Qt::Key_C, Qt::ControlModifier)},
                   "$0000_00FF",
                   8,
                   "FF"}));

TEST(NumeralTypingPaste, CtrlVIsTypedAndReformats) {
  QGuiApplication::clipboard()->setText("ff");
  TEditHex field;
  Configure(field, kHex8, "$00000000");
  ShowActive(field);
  QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(field.editText(), "$000000FF");
  EXPECT_EQ(field.cursorPosition(), 9);
}

TEST(NumeralTypingInputMethod, CommittedTextReformats) {
  TEditHex field;
  Configure(field, kDecimal, "0");
  ShowActive(field);
  QInputMethodEvent commit;
  commit.setCommitString("7x");
  QCoreApplication::sendEvent(&field, &commit);
  EXPECT_EQ(field.editText(), "7");
}

TEST(NumeralTypingOff, KeysLeaveTheTextAsTyped) {
  TEditHex field;
  Configure(field, {TEditHex::HexDecimal, TEditHex::places8, true, true, false}, "");
  ShowActive(field);
  QTest::keyClicks(&field, "0.5_x");
  QTest::keyClick(&field, Qt::Key_Return);
  EXPECT_EQ(field.editText(), "0.5_x");
  EXPECT_EQ(field.text(), "0.5_x");
}

}  // namespace
