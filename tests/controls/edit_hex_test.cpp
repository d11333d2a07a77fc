// TEditHex with NumeralOnly off, as every field of the main window uses it: a plain single-line edit with
// an alignment property, dialog keys left to the form, and a selection that survives leaving the field.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>

#include "controls/EditHex.h"
#include "tests/controls/field_setup.h"
#include "ui_edit_hex_test_form.h"

namespace {

TEST(EditHexDefaults, PropertiesReadByNameHaveTheirDefaults) {
  TEditHex field;
  EXPECT_EQ(field.property("Alignment"), QVariant::fromValue(TEditHex::taLeftJustify));
  EXPECT_EQ(field.property("FourDigit"), QVariant(false));
  EXPECT_EQ(field.property("MaxPlaces"), QVariant::fromValue(TEditHex::places8));
  EXPECT_EQ(field.property("Negative"), QVariant(false));
  EXPECT_EQ(field.property("NumeralOnly"), QVariant(false));
  EXPECT_EQ(field.property("NumericType"), QVariant::fromValue(TEditHex::HexDecimal));
  EXPECT_EQ(field.property("Text"), QVariant(QString()));
  EXPECT_EQ(field.alignment(), Qt::AlignLeft | Qt::AlignVCenter);
}

TEST(EditHexDefaults, TypedTextStaysAsTypedAndEnterChangesNothing) {
  TEditHex field;
  ShowActive(field);
  QTest::keyClicks(&field, "-0.5e+3 abc$_");
  QTest::keyClick(&field, Qt::Key_Backspace);
  QTest::keyClick(&field, Qt::Key_Return);
  QTest::keyClick(&field, Qt::Key_Enter, Qt::KeypadModifier);

  const QString typed = "-0.5e+3 abc$";
  EXPECT_EQ(field.editText(), typed);
  EXPECT_EQ(field.text(), typed);
  EXPECT_EQ(field.property("text").toString(), typed);
  EXPECT_EQ(field.property("Text").toString(), typed);
  EXPECT_EQ(field.cursorPosition(), typed.size());
}

// Every way a program or a form writes the text goes through the Text rules; only EditText is raw.
TEST(EditHexText, EveryTextWriteAppliesTheNumberRules) {
  struct Case {
    const char* how;
    std::function<void(TEditHex&)> write;
    QString editText;
  };
  const Case cases[] = {
      {"setText", [](TEditHex& f) { f.setText("12"); }, "$0000_0012"},
      {"property text", [](TEditHex& f) { f.setProperty("text", "ff"); }, "$0000_00FF"},
      {"property Text", [](TEditHex& f) { f.setProperty("Text", "$1_0"); }, "$0000_0000"},
      {"property EditText", [](TEditHex& f) { f.setProperty("EditText", "zz_1"); }, "zz_1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TEditHex field;
    Configure(field, kHex8Grouped, "");
    c.write(field);
    EXPECT_EQ(field.editText(), c.editText);
    // Text reads the edit's text without its group marks.
    QString withoutMarks = c.editText;
    withoutMarks.remove('_');
    EXPECT_EQ(field.text(), withoutMarks);
    EXPECT_EQ(field.property("text").toString(), withoutMarks);
  }
}

TEST(EditHexProperties, EnumerationsAreWrittenByNameAndOutOfRangeValuesIgnored) {
  TEditHex field;
  EXPECT_TRUE(field.setProperty("NumericType", "Decimal"));
  EXPECT_EQ(field.NumericType(), TEditHex::Decimal);
  EXPECT_TRUE(field.setProperty("MaxPlaces", QVariant::fromValue(TEditHex::places2)));
  EXPECT_EQ(field.MaxPlaces(), TEditHex::places2);
  EXPECT_EQ(field.CanonicalNumber("$1FF"), "$00");

  // The property system passes any int through to an enumeration.
  field.setProperty("MaxPlaces", 7);
  field.setProperty("NumericType", 5);
  field.setProperty("Alignment", -1);
  EXPECT_EQ(field.MaxPlaces(), TEditHex::places2);
  EXPECT_EQ(field.CanonicalNumber("$ff"), "$FF");
  EXPECT_EQ(field.NumericType(), TEditHex::Decimal);
  EXPECT_EQ(field.Alignment(), TEditHex::taLeftJustify);
}

TEST(EditHexAlignment, EachValueAlignsTheText) {
  const std::pair<TEditHex::TAlignment, Qt::Alignment> cases[] = {
      {TEditHex::taRightJustify, Qt::AlignRight | Qt::AlignVCenter},
      {TEditHex::taCenter, Qt::AlignHCenter | Qt::AlignVCenter},
      {TEditHex::taLeftJustify, Qt::AlignLeft | Qt::AlignVCenter},
  };
  TEditHex field;
  field.setEditText("42");
  for (const auto& [value, expected] : cases) {
    field.setProperty("Alignment", QVariant::fromValue(value));
    EXPECT_EQ(field.Alignment(), value);
    EXPECT_EQ(field.alignment(), expected);
    EXPECT_EQ(field.editText(), "42");
  }
}

TEST(EditHexAlignment, WritingTheCurrentValueDoesNothing) {
  TEditHex field;
  // An alignment set on the QLineEdit behind the property's back shows whether the write re-applied it.
  field.QLineEdit::setAlignment(Qt::AlignRight);
  field.SetAlignment(TEditHex::taLeftJustify);
  EXPECT_EQ(field.alignment(), Qt::AlignRight);
}

// The test form, loaded as the window loads its fields: uic's setupUi, Loaded() on every field, then
// shown and active, so the first field in tab order has the focus.
class LoadedForm : public ::testing::Test {
 protected:
  void SetUp() override {
    ui.setupUi(&dialog);
    QObject::connect(ui.OkButton, &QPushButton::clicked, &dialog, &QDialog::accept);
    for (TEditHex* field : dialog.findChildren<TEditHex*>()) field->Loaded();
    ShowActive(dialog);
  }

  QDialog dialog;
  Ui::EditHexTestForm ui;
};

TEST_F(LoadedForm, PropertiesArriveInTheFormsOrder) {
  EXPECT_EQ(ui.Field1->editText(), "512");
  EXPECT_EQ(ui.Field1->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
  // Text "12" is stored as it is, then read as a decimal number when NumeralOnly arrives.
  EXPECT_EQ(ui.Field3->editText(), "$0000_000C");
  EXPECT_EQ(ui.Field3->text(), "$0000000C");
  EXPECT_EQ(ui.Field3->alignment(), Qt::AlignRight | Qt::AlignVCenter);
}

TEST_F(LoadedForm, EachFieldShowsItsWholeTextSelectedWhenFirstFocused) {
  ASSERT_TRUE(ui.Field1->hasFocus());
  EXPECT_EQ(ui.Field1->selectedText(), "512");
  ui.Field3->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(ui.Field3->selectedText(), "$0000_000C");
}

TEST_F(LoadedForm, TabMovesThroughTheTabOrder) {
  QTest::keyClick(ui.Field1, Qt::Key_Tab);
  EXPECT_TRUE(ui.Field2->hasFocus());
  QTest::keyClick(ui.Field2, Qt::Key_Tab);
  EXPECT_TRUE(ui.Field3->hasFocus());
  QTest::keyClick(ui.Field3, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(ui.Field2->hasFocus());
  EXPECT_EQ(ui.Field1->editText(), "512");
  EXPECT_EQ(ui.Field2->editText(), "0.5");
}

TEST_F(LoadedForm, EnterPressesTheDefaultButton) {
  const std::pair<Qt::Key, Qt::KeyboardModifiers> enterKeys[] = {{Qt::Key_Return, Qt::NoModifier},
                                                                  {Qt::Key_Enter, Qt::KeypadModifier}};
  for (const auto& [key, modifiers] : enterKeys) {
    SCOPED_TRACE(key);
    dialog.setResult(QDialog::Rejected);
    ShowActive(dialog);
    ui.Field2->setFocus();
    QSignalSpy clicked(ui.OkButton, &QPushButton::clicked);
    QTest::keyClick(ui.Field2, key, modifiers);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(ui.Field2->editText(), "0.5");
  }
}

TEST_F(LoadedForm, EscapeCancelsTheForm) {
  QTest::keyClick(ui.Field1, Qt::Key_Escape);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(ui.Field1->editText(), "512");
}

// Field1 holds "512". A plain QLineEdit would drop the selection on leaving and select all on a Tab back.
TEST_F(LoadedForm, TabbingBackShowsTheSelectionTheFieldHadWhenItLostTheFocus) {
  struct Case {
    const char* name;
    std::function<void(QWidget*)> select;
    QString selected;
    int caret;
  };
  const Case cases[] = {
      {"as loaded", [](QWidget*) {}, "512", 3},
      {"caret inside",
       [](QWidget* w) {
         QTest::keyClick(w, Qt::Key_End);
         QTest::keyClick(w, Qt::Key_Left);
       },
       "", 2},
      {"forward selection",
       [](QWidget* w) {
         QTest::keyClick(w, Qt::Key_Home);
         QTest::keyClick(w, Qt::Key_Right, Qt::ShiftModifier);
         QTest::keyClick(w, Qt::Key_Right, Qt::ShiftModifier);
       },
       "51", 2},
      {"backward selection",
       [](QWidget* w) {
         QTest::keyClick(w, Qt::Key_End);
         QTest::keyClick(w, Qt::Key_Left, Qt::ShiftModifier);
         QTest::keyClick(w, Qt::Key_Left, Qt::ShiftModifier);
       },
       "12", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Field1->setFocus(Qt::TabFocusReason);
    ui.Field1->Loaded();
    c.select(ui.Field1);

    QTest::keyClick(ui.Field1, Qt::Key_Tab);
    ASSERT_TRUE(ui.Field2->hasFocus());
    EXPECT_FALSE(ui.Field1->hasSelectedText());  // an unfocused field shows no highlight

    QTest::keyClick(ui.Field2, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(ui.Field1->hasFocus());
    EXPECT_EQ(ui.Field1->selectedText(), c.selected);
    EXPECT_EQ(ui.Field1->cursorPosition(), c.caret);
  }
}

// A context menu takes the focus as a popup; QLineEdit keeps the selection meanwhile, and what the menu
// did to it (here Select All) stays when the focus comes back. The events are the ones the menu sends.
TEST_F(LoadedForm, ASelectionChangedWhileAPopupHadTheFocusStays) {
  QTest::keyClick(ui.Field1, Qt::Key_End);
  QTest::keyClick(ui.Field1, Qt::Key_Left, Qt::ShiftModifier);
  QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
  QCoreApplication::sendEvent(ui.Field1, &out);
  EXPECT_EQ(ui.Field1->selectedText(), "2");
  ui.Field1->selectAll();
  QFocusEvent in(QEvent::FocusIn, Qt::PopupFocusReason);
  QCoreApplication::sendEvent(ui.Field1, &in);
  EXPECT_EQ(ui.Field1->selectedText(), "512");
}

TEST_F(LoadedForm, ATextWrittenWhileUnfocusedForgetsTheOldSelection) {
  QTest::keyClick(ui.Field1, Qt::Key_Tab);
  ui.Field1->setText("7");
  QTest::keyClick(ui.Field2, Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(ui.Field1->hasFocus());
  EXPECT_FALSE(ui.Field1->hasSelectedText());
  EXPECT_EQ(ui.Field1->cursorPosition(), 1);
  QTest::keyClicks(ui.Field1, "5");
  EXPECT_EQ(ui.Field1->editText(), "75");
}

}  // namespace
