#include <gtest/gtest.h>

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>

#include "app/field_texts.h"
#include "settings/settings_texts.h"
#include "tests/app/window_fixture.h"

namespace {

using MainWindowTest = WindowTest;

TEST_F(MainWindowTest, StartsWithNoPictureOneEmptyLogLineAndWave1InFront) {
  EXPECT_EQ(form->windowTitle(), "Tidemark");
  EXPECT_FALSE(Image()->hasPicture());
  auto* memo = Child<QPlainTextEdit>("Memo1");
  EXPECT_EQ(memo->toPlainText(), "");
  EXPECT_EQ(memo->document()->blockCount(), 1);
  EXPECT_EQ(Child<QTabWidget>("PageControl1")->currentWidget()->objectName(), "TabSheet1");
  EXPECT_EQ(Child<QTabWidget>("PageControl2")->currentWidget()->objectName(), "TabSheet2");
  // Showing the window sized the per-wave settings.
  EXPECT_EQ(form->settings().xWaveNumber, 4);
  EXPECT_EQ(form->settings().xAmplitude.size(), 4u);
  EXPECT_EQ(form->settings().xPolarity.size(), 4u);
}

// The form file holds the start-up texts a second time: the settings files, the command line and the log
// blocks all start from settings::SettingsTexts, and the window must agree with them.
TEST_F(MainWindowTest, TheFieldsStartWithTheTextsEverySettingsReaderStartsFrom) {
  EXPECT_EQ(ReadFieldTexts(*form), settings::SettingsTexts::StartUp());
}

struct ControlRow {
  const char* name;
  int left, top, width, height;
  const char* text;  // caption, field text, or nullptr
};

// The stored layout at a window font 13 pixels high; positions are relative to the control's parent.
const ControlRow kLayout[] = {
    {"LabelTxSize1", 534, 191, 60, 13, "Texture Size"},
    {"Gain1", 534, 218, 21, 13, "Gain"},
    {"PageControl1", -4, 0, 510, 530, nullptr},
    {"BitBtn1", 520, 263, 75, 25, "Clear"},
    {"BitBtn2", 601, 263, 75, 25, "Draw"},
    {"PageControl2", 520, 24, 247, 161, nullptr},
    {"TextureSize1", 600, 191, 49, 21, "512"},
    {"Normalize1", 674, 217, 97, 17, "Normalize"},
    {"TotalGain1", 600, 218, 49, 21, "1"},
    {"BitBtn3", 682, 263, 75, 25, "Save"},
    {"Memo1", 524, 304, 233, 220, nullptr},
    {"AdjustScreen1", 674, 194, 97, 17, "Adjust Screen"},
    {"Image1", 1, 0, 500, 500, nullptr},
    {"LabelX1", 11, 19, 42, 13, "Center X"},
    {"LabelY2", 11, 46, 42, 13, "Center Y"},
    {"LabelWL3", 10, 73, 61, 13, "WaveLength"},
    {"LabelA4", 10, 100, 47, 13, "Amplitude"},
    {"CenterX1", 77, 16, 52, 21, "0"},
    {"CenterY1", 77, 43, 52, 21, "0"},
    {"WaveLength1", 77, 70, 52, 21, "10"},
    {"Amplitude1", 77, 97, 52, 21, "0.5"},
    {"Polarity1", 150, 98, 97, 17, "Polarity"},
    {"CenterX2", 77, 16, 52, 21, "0"},
    {"Amplitude2", 77, 97, 52, 21, "0"},
    {"WaveLength3", 77, 70, 52, 21, "10"},
    {"Amplitude3", 77, 97, 52, 21, "0"},
    {"CenterY4", 77, 43, 52, 21, "0"},
    {"Amplitude4", 77, 97, 52, 21, "0"},
    {"Polarity4", 150, 98, 97, 17, "Polarity"},
};

TEST_F(MainWindowTest, EveryControlSitsAtItsStoredPlaceWithItsStoredText) {
  const double scale = form->LayoutScale();
  auto scaled = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
  for (const ControlRow& row : kLayout) {
    SCOPED_TRACE(row.name);
    QWidget* widget = Child<QWidget>(row.name);
    ASSERT_NE(widget, nullptr);
    const QRect stored(scaled(row.left), scaled(row.top), scaled(row.width), scaled(row.height));
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      // A label keeps its place and grows, never shrinks, to show its whole caption.
      EXPECT_EQ(label->pos(), stored.topLeft());
      EXPECT_EQ(label->height(), stored.height());
      EXPECT_GE(label->width(), stored.width());
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
      EXPECT_EQ(label->text(), row.text);
    } else {
      EXPECT_EQ(widget->geometry(), stored);
    }
    if (!row.text) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(button->text(), row.text);
    }
    if (auto* field = qobject_cast<TEditHex*>(widget)) {
      EXPECT_EQ(field->editText(), row.text);
      EXPECT_FALSE(field->NumeralOnly());
    }
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
      EXPECT_FALSE(box->isChecked());
    }
  }
  // The stored ones, those of loops and tiles (Frames1, Cycles1 to Cycles4, Tile1) and the rain's nine.
  EXPECT_EQ(form->findChildren<TEditHex*>().size(), 18 + 5 + 8);
  EXPECT_EQ(form->findChildren<QCheckBox*>().size(), 6 + 1 + 1);
}

TEST_F(MainWindowTest, LoopAndTileControlsSitInFreeRoomAfterTheStoredOnesInTheTabOrder) {
  const QStringList added = {"Frames1", "Tile1", "Cycles1", "Cycles2", "Cycles3", "Cycles4"};
  for (const QString& name : added) {
    SCOPED_TRACE(name.toStdString());
    auto* control = form->findChild<QWidget*>(name);
    ASSERT_NE(control, nullptr);
    if (auto* field = qobject_cast<TEditHex*>(control)) EXPECT_EQ(field->editText(), "1");
    // Overlaps no stored control of its own parent.
    for (QWidget* other : control->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (other == control || other->objectName().startsWith("LabelCycles") || other->objectName() == "LabelFrames1" ||
          added.contains(other->objectName()) || !other->isVisible())
        continue;
      EXPECT_FALSE(control->geometry().intersects(other->geometry())) << other->objectName().toStdString();
    }
  }
  // After the File button, which comes after every stored control; labels take no focus.
  auto nextFocusable = [](QWidget* widget) {
    do widget = widget->nextInFocusChain();
    while (widget->focusPolicy() == Qt::NoFocus);
    return widget;
  };
  QWidget* next = nextFocusable(Child<QWidget>("MenuButton"));
  for (const QString& name : added) {
    EXPECT_EQ(next->objectName().toStdString(), name.toStdString());
    next = nextFocusable(next);
  }
}

TEST_F(MainWindowTest, TheRainPageHoldsItsNineControlsAfterTheStoredControlsInTheTabOrder) {
  const struct {
    const char* name;
    const char* caption;
    const char* text;
  } fields[] = {{"RainDrops1", "Drops", "0"},         {"RainSeed1", "Seed", "1"},
                {"RainRadius1", "Radius", "48"},      {"RainWaveLength1", "WaveLength", "6"},
                {"RainRings1", "Rings", "3"},         {"RainLife1", "Life", "0.25"},
                {"RainAmplitude1", "Amplitude", "1"}, {"RainVariation1", "Variation", "0.3"}};
  QWidget* page = Child<QWidget>("TabSheetRain");
  ASSERT_NE(page, nullptr);
  // In front, as clicking its tab brings it: only then does the page have the size it is seen at.
  auto* waves = Child<QTabWidget>("PageControl2");
  QTest::mouseClick(waves->tabBar(), Qt::LeftButton, {}, waves->tabBar()->tabRect(4).center());
  ASSERT_EQ(waves->currentWidget(), page);
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    TEditHex* field = Field(f.name);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->parentWidget(), page);
    EXPECT_EQ(field->editText(), f.text);
    auto* label = Child<QLabel>((std::string("Label") + f.name).c_str());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), f.caption);
    EXPECT_EQ(label->buddy(), field);
    // Inside the page, clear of every other control on it, its caption whole.
    EXPECT_TRUE(page->rect().contains(field->geometry()));
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    for (QWidget* other : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (other != field) EXPECT_FALSE(field->geometry().intersects(other->geometry())) << other->objectName().toStdString();
      if (other != label) EXPECT_FALSE(label->geometry().intersects(other->geometry())) << other->objectName().toStdString();
    }
  }
  // In the tab order right after the controls of loops and tiles, in the order the settings are read.
  auto nextFocusable = [](QWidget* widget) {
    do widget = widget->nextInFocusChain();
    while (widget->focusPolicy() == Qt::NoFocus);
    return widget;
  };
  QWidget* next = nextFocusable(Field("Cycles4"));
  for (const auto& f : fields) {
    EXPECT_EQ(next->objectName().toStdString(), f.name);
    next = nextFocusable(next);
  }
  // Then the Overlap check box, checked at start, below the fields and clear of them.
  auto* overlap = Child<QCheckBox>("RainOverlap1");
  ASSERT_NE(overlap, nullptr);
  EXPECT_EQ(next, overlap);
  EXPECT_EQ(overlap->parentWidget(), page);
  EXPECT_EQ(overlap->text(), "Overlap");
  EXPECT_TRUE(overlap->isChecked());
  EXPECT_TRUE(page->rect().contains(overlap->geometry()));
  EXPECT_GE(overlap->width(), overlap->sizeHint().width());
  for (QWidget* other : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other != overlap) {
      EXPECT_FALSE(overlap->geometry().intersects(other->geometry())) << other->objectName().toStdString();
    }
  }
}

TEST_F(MainWindowTest, PagesCarryTheirCaptionsAndTheWaveTabsFitSideBySide) {
  auto* images = Child<QTabWidget>("PageControl1");
  // "Image1", shown at start, and the Preview page after it.
  ASSERT_EQ(images->count(), 2);
  EXPECT_EQ(images->tabText(0), "Image1");
  EXPECT_EQ(images->tabText(1), "Preview");
  EXPECT_EQ(images->currentIndex(), 0);
  auto* waves = Child<QTabWidget>("PageControl2");
  ASSERT_EQ(waves->count(), 5);
  EXPECT_EQ(waves->tabText(4), "Rain");
  EXPECT_EQ(waves->widget(4)->objectName(), "TabSheetRain");
  for (int i = 0; i < 5; ++i) {
    if (i < 4) {
      EXPECT_EQ(waves->tabText(i), QStringLiteral("Wave%1").arg(i + 1));
      EXPECT_EQ(waves->widget(i)->objectName(), QStringLiteral("TabSheet%1").arg(i + 2));
    }
    // Every tab is wholly inside the page control: no scrolling needed to reach Rain.
    const QRect tab = waves->tabBar()->tabRect(i);
    EXPECT_LE(waves->tabBar()->mapTo(waves, tab.bottomRight()).x(), waves->width()) << "tab " << i;
  }
}

TEST_F(MainWindowTest, TabOnPage2WalksItsScrambledOrder) {
  auto* waves = Child<QTabWidget>("PageControl2");
  QTest::mouseClick(waves->tabBar(), Qt::LeftButton, {}, waves->tabBar()->tabRect(1).center());
  ASSERT_EQ(waves->currentIndex(), 1);
  waves->tabBar()->setFocus(Qt::TabFocusReason);
  QStringList visited;
  for (int i = 0; i < 5; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(visited, QStringList({"Polarity2", "Amplitude2", "CenterY2", "CenterX2", "WaveLength2"}));
  // After the page, the focus goes on to the window's next control.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "TextureSize1");
}

TEST_F(MainWindowTest, TextureSizeRefusesLettersWhileOtherFieldsTakeAnyText) {
  for (const char* name : {"TextureSize1", "CenterX1"}) {
    TEditHex* field = Field(name);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, "a7");
  }
  EXPECT_EQ(Field("TextureSize1")->editText(), "5127");
  EXPECT_EQ(Field("CenterX1")->editText(), "0a7");
}

TEST_F(MainWindowTest, TheLogKeepsTheUsersTextAndAppendsBelowIt) {
  auto* memo = Child<QPlainTextEdit>("Memo1");
  memo->setFocus();
  QTest::keyClicks(memo, "my note");
  ASSERT_TRUE(Click("BitBtn1").empty());
  QStringList lines = MemoLines();
  ASSERT_EQ(lines.size(), 32);
  EXPECT_EQ(lines.front(), "my note");
  EXPECT_EQ(lines[1], "<<< Settings >>>");
  EXPECT_EQ(lines.back(), "-------------------");

  // More typing at the very end, then another command: the new block still starts on a line of its own.
  memo->moveCursor(QTextCursor::End);
  QTest::keyClicks(memo, " tail");
  ASSERT_TRUE(Click("BitBtn1").empty());
  lines = MemoLines();
  ASSERT_EQ(lines.size(), 63);
  EXPECT_EQ(lines[31], "------------------- tail");
  EXPECT_EQ(lines[32], "<<< Settings >>>");
}

TEST_F(MainWindowTest, UndoInTheLogTakesBackTheUsersEditsNeverTheProgramsLines) {
  auto* memo = Child<QPlainTextEdit>("Memo1");
  ASSERT_TRUE(Click("BitBtn2").empty());
  const QStringList drawn = MemoLines();
  ASSERT_EQ(drawn.back(), "Peak  : 0.291178385416667");
  memo->setFocus();
  QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(MemoLines(), drawn) << "undo took back a line the program appended";

  // The user's own edit is undone, and only it.
  memo->moveCursor(QTextCursor::End);
  QTest::keyClicks(memo, " checked");
  ASSERT_EQ(MemoLines().back(), "Peak  : 0.291178385416667 checked");
  QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(MemoLines(), drawn);

  // Emptying the log by hand and undoing gives back what was there, not an earlier state.
  QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_Delete);
  ASSERT_EQ(memo->toPlainText(), "");
  QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(MemoLines(), drawn);
  QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(MemoLines(), drawn);

  // Appending leaves nothing in the history: it does not grow over a long session.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Click("BitBtn1").empty());
  EXPECT_EQ(memo->document()->availableUndoSteps(), 0);
}

TEST_F(MainWindowTest, SaveDialogOffersTheEightFileTypesWithTheFirstSelected) {
  QFileDialog* dialog = form->SavePictureDialog1;
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->defaultSuffix(), "jpg");
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));
  // What the user reads in the file-type list, byte for byte.
  auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(types, nullptr);
  const QStringList expected = {
      QString::fromUtf8("すべて (*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff)"),
      QString::fromUtf8("GIF 画像 (*.gif)"),
      QStringLiteral("Portable Network Graphics (*.png)"),
      QString::fromUtf8("JPEG イメージファイル (*.jpg)"),
      QString::fromUtf8("JPEG イメージファイル (*.jpeg)"),
      QString::fromUtf8("ビットマップ (*.bmp)"),
      QString::fromUtf8("TIFF 画像 (*.tif)"),
      QString::fromUtf8("TIFF 画像 (*.tiff)"),
  };
  ASSERT_EQ(types->count(), expected.size());
  for (int i = 0; i < types->count(); ++i) EXPECT_EQ(types->itemText(i), expected[i]);
  EXPECT_EQ(types->currentIndex(), 0);
}

}  // namespace
