// Settings files in the window: the menu button's Open and Save settings, dropped files, the log's "Use
// these settings", and the settings a saved picture carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolButton>
#include <QUrl>

#include "app/command_errors.h"
#include "app/field_texts.h"
#include "files/settings_files.h"
#include "heightfield/render.h"
#include "heightfield/render_reference.h"
#include "picture/picture_file.h"
#include "settings/settings_file.h"
#include "tests/app/window_fixture.h"

namespace {

// Drives settings through the window the way a user would, by key, menu, drop or log, and compares
// the field texts afterwards. Files are made in a temporary folder belonging to the single test,
// so the tests cannot see one another's files.
class SettingsCommandsTest : public WindowTest {
 protected:
  QString Write(const char* name, const QByteArray& content) {
    const QString path = folder.filePath(QString::fromUtf8(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) ADD_FAILURE() << "cannot write " << name;
    // The file is closed when it goes out of scope at the return, which puts the content on disk
    // before the caller opens the path.
    file.write(content);
    return path;
  }

  QByteArray Read(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing save fails the caller's
    // comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Presses a key with the focus in a field, as a user does; returns the error boxes it showed.
  std::vector<ShownBox> Press(QKeySequence keys) {
    // Shortcuts reach the active window alone, so the window is activated before the key is sent.
    ActivateWindow();
    MessageBoxWatcher watcher;
    Field("CenterX1")->setFocus();
    QTest::keySequence(Field("CenterX1"), keys);
    QApplication::processEvents();
    return watcher.boxes;
  }

  // The log's context menu where a right-click on line `line` opens it, scrolled there first, as a user would.
  std::unique_ptr<QMenu> LogMenuAt(int line) {
    auto* memo = Child<QPlainTextEdit>("Memo1");
    // Blocks count from 0, like the entries of MemoLines, so the same number can be used for both.
    const QTextCursor cursor(memo->document()->findBlockByNumber(line));
    memo->setTextCursor(cursor);
    memo->ensureCursorVisible();
    // The cursor's rectangle is known only after scrolling, so the position is taken last. The
    // caller owns the menu returned.
    return std::unique_ptr<QMenu>(form->CreateLogContextMenu(memo->cursorRect(cursor).center()));
  }

  // The menu's "Use these settings" entry; null where the line offers none.
  static QAction* UseTheseSettings(const QMenu& menu) {
    // Searches by object name, so a change of caption does not matter. The action belongs to the
    // menu; the menu has to stay alive while the action is used.
    for (QAction* action : menu.actions())
      if (action->objectName() == "UseTheseSettings") return action;
    return nullptr;
  }

  QTemporaryDir folder;
};

// Field texts are quoted strings and check boxes are bare true or false. The spaces around 2.5 and
// the hexadecimal $1F are there to show that a text reaches its field exactly as written. Keys not
// listed here, such as wave 1's amplitude, let the tests see fields return to their start-up
// values.
const char* kPond =
    "# a pond\n"
    "size = \"64\"\n"
    "gain = \" 2.5 \"\n"
    "normalize = true\n"
    "[wave2]\n"
    "center_x = \"$1F\"\n"
    "amplitude = \"0.25\"\n"
    "polarity = true\n";

TEST_F(SettingsCommandsTest, TheMenuButtonSitsAboveTheWavePagesAndOffersTheSettingsCommands) {
  QToolButton* button = form->MenuButton;
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisible());
  const QRect pages = Child<QTabWidget>("PageControl2")->geometry();
  EXPECT_LE(button->geometry().bottom(), pages.top());
  EXPECT_GE(button->geometry().left(), Child<QTabWidget>("PageControl1")->geometry().right());
  QStringList texts;
  // Caption and shortcut are joined by a space, so an entry without a shortcut ends in one, as
  // "Examples " does.
  for (QAction* action : button->menu()->actions())
    if (!action->isSeparator()) texts << action->text() + " " + action->shortcut().toString();
  EXPECT_EQ(texts, QStringList({"Open settings... Ctrl+O", "Save settings... Ctrl+Shift+S", "Examples ",
                                "Export... Ctrl+E", "Render animation... Ctrl+Shift+E", "Copy shader "}));
}

TEST_F(SettingsCommandsTest, AnExampleFromTheMenuFillsTheFieldsAndDrawsNothing) {
  auto* examples = form->MenuButton->findChild<QMenu*>(QStringLiteral("ExamplesMenu"));
  ASSERT_NE(examples, nullptr);
  QStringList titles;
  for (QAction* action : examples->actions()) titles << action->text();
  EXPECT_EQ(titles, QStringList({"Drizzle", "Pond", "Rain", "Storm", "Water Tile"}));
  Type("Amplitude3", "0.7");  // a field the example leaves out goes back to its start-up value
  MessageBoxWatcher boxes;
  // Index 2 is "Rain" in the list of titles just checked; a new example sorted before it would
  // shift this number.
  examples->actions()[2]->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(Field("TextureSize1")->editText(), "512");
  EXPECT_EQ(Field("Frames1")->editText(), "64");
  EXPECT_TRUE(Child<QCheckBox>("Tile1")->isChecked());
  EXPECT_EQ(Field("Amplitude1")->editText(), "0");
  EXPECT_EQ(Field("Amplitude3")->editText(), "0");
  EXPECT_EQ(Field("RainDrops1")->editText(), "120");
  // An untouched log counts as one empty line, not as no lines.
  EXPECT_EQ(MemoLines(), QStringList({""}));
  EXPECT_FALSE(Image()->hasPicture());
}

TEST_F(SettingsCommandsTest, OpenSettingsFillsTheFieldsAndDrawsNothing) {
  const QString path = Write("pond.toml", kPond);
  // The answer is arranged before the key is pressed, because the dialog holds up the command
  // until it is closed.
  ChooseFileInNextDialog(path, "the open settings dialog");
  ASSERT_TRUE(Press(QKeySequence(Qt::CTRL | Qt::Key_O)).empty());
  EXPECT_EQ(Field("TextureSize1")->editText(), "64");
  EXPECT_EQ(Field("TotalGain1")->editText(), " 2.5 ");
  EXPECT_TRUE(Child<QCheckBox>("Normalize1")->isChecked());
  EXPECT_EQ(Field("CenterX2")->editText(), "$1F");
  EXPECT_EQ(Field("Amplitude2")->editText(), "0.25");
  EXPECT_TRUE(Child<QCheckBox>("Polarity2")->isChecked());
  EXPECT_EQ(Field("Amplitude1")->editText(), "0.5");  // left out: the start-up value
  EXPECT_EQ(MemoLines(), QStringList({""}));
  EXPECT_FALSE(Image()->hasPicture());

  // Drawing now turns the texts into numbers: the spaces around 2.5 are dropped, and $1F is read
  // as 1 · 16 + 15 = 31.
  ASSERT_TRUE(Click("BitBtn2").empty());
  EXPECT_EQ(MemoLines()[5], "Gain : 2.5");
  EXPECT_EQ(MemoLines()[14], "Xo : 31");
}

TEST_F(SettingsCommandsTest, ABadSettingsFileNamesFileLineAndKeyAndChangesNoField) {
  // The amplitude is a bare number where a quoted text is required, and it stands on the third
  // line, hence ":3:" in the message. The valid size before it must not reach its field either: a
  // file is applied whole or not at all.
  const QString path = Write("bad.toml", "size = \"64\"\n[wave2]\namplitude = 0.25\n");
  const settings::SettingsTexts before = ReadFieldTexts(*form);
  MessageBoxWatcher watcher;
  // RunCommand is what turns a failure of the command into the message box that the watcher
  // collects.
  RunCommand(form.get(), [&] { form->OpenSettingsFile(path); });
  ASSERT_EQ(watcher.boxes.size(), 1u);
  EXPECT_EQ(watcher.boxes[0].title, "Ripplesmith");
  EXPECT_TRUE(watcher.boxes[0].text.startsWith(path + ":3: wave2.amplitude: ")) << watcher.boxes[0].text.toStdString();
  EXPECT_EQ(ReadFieldTexts(*form), before);
}

TEST_F(SettingsCommandsTest, NamesNestedTooDeepAreRefusedFromAFileOpenedOrAPictureDroppedAndChangeNoField) {
  // A name of 100,000 dotted parts, enough to overflow the stack of a parser left to read it.
  std::string parts = "a";
  for (int i = 1; i < 100'000; ++i) parts += ".a";
  const std::string text = "size = \"8\"\n" + parts + " = 1\n";
  const QString file = Write("crafted.toml", QByteArray::fromStdString(text));
  // The same text travels inside a small PNG, so both ways in, opening and dropping, meet the same
  // input and must give the same words after the path.
  const QString picture =
      Write("crafted.png", EncodePicture(heightfield::GrayPicture(4, 4, 127), FileFormat::Png, text));
  const settings::SettingsTexts before = ReadFieldTexts(*form);

  // The window ends its messages with a full stop.
  const QString deep = ":2: nested too deep; settings are at most a table and its key, as wave1.center_x.";
  {
    MessageBoxWatcher opened;
    RunCommand(form.get(), [&] { form->OpenSettingsFile(file); });
    ASSERT_EQ(opened.boxes.size(), 1u);
    EXPECT_EQ(opened.boxes[0].text.toStdString(), (file + deep).toStdString());
  }
  {
    MessageBoxWatcher dropped;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(picture)});
    QWidget* target = Child<QPlainTextEdit>("Memo1")->viewport();
    // A drop is always preceded by a drag entering the widget, so both events are sent, and to the
    // viewport, which is the part of a text box that receives them.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QApplication::processEvents();
    ASSERT_EQ(dropped.boxes.size(), 1u);
    EXPECT_EQ(dropped.boxes[0].text.toStdString(), (picture + deep).toStdString());
  }
  EXPECT_EQ(ReadFieldTexts(*form), before);
}

TEST_F(SettingsCommandsTest, SaveSettingsWritesTheFieldsTextsAsTyped) {
  // " 1e- " is not a complete number. Saving writes it anyway, spaces included, so half-finished
  // input survives a save.
  Type("WaveLength3", " 1e- ");
  QTest::mouseClick(Child<QCheckBox>("AdjustScreen1"), Qt::LeftButton);
  // The name has no extension; the command is expected to add .toml itself, which is why the file
  // is read back from a longer path.
  const QString path = folder.filePath("mine");
  ChooseFileInNextDialog(path, "the save settings dialog");
  const std::vector<ShownBox> boxes = Press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  // The first box is looked at only when the assertion fails, so an empty list is never asked for
  // its front.
  ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
  const QByteArray written = Read(path + ".toml");
  // Two checks with different reach: the bytes equal what the settings writer gives for the
  // fields, and reading the file returns the same texts.
  EXPECT_EQ(written.toStdString(), settings::WriteSettingsFile(ReadFieldTexts(*form)));
  EXPECT_TRUE(written.contains("wavelength = \" 1e- \"")) << written.toStdString();
  EXPECT_EQ(ReadSettingsFrom(path + ".toml"), ReadFieldTexts(*form));
}

TEST_F(SettingsCommandsTest, ASavedPictureCarriesTheSettingsOfTheDrawThatMadeIt) {
  Type("TextureSize1", "16");
  Type("Amplitude1", "0.75");
  ASSERT_TRUE(Click("BitBtn2").empty());
  // Taken between the Draw and the next edit, because this is the state every saved file must
  // return.
  const settings::SettingsTexts drawn = ReadFieldTexts(*form);
  Type("Amplitude1", "0.1");  // edited after the Draw: not what the picture shows
  // Each format has to hold the settings text unchanged, JPEG included, although its pixels are
  // stored with losses.
  for (const char* name : {"p.png", "p.jpg", "p.gif", "p.tif"}) {
    SCOPED_TRACE(name);
    const QString path = folder.filePath(QString::fromUtf8(name));
    RunCommand(form.get(), [&] { form->SavePictureAs(path); });
    EXPECT_EQ(ReadSettingsFrom(path), drawn);
  }

  // After a Clear the picture is plain gray and carries nothing.
  ASSERT_TRUE(Click("BitBtn1").empty());
  const QString gray = folder.filePath("gray.png");
  RunCommand(form.get(), [&] { form->SavePictureAs(gray); });
  MessageBoxWatcher watcher;
  // Opening the gray picture must fail with a message, since Clear has removed the link between
  // the image and any earlier Draw.
  RunCommand(form.get(), [&] { form->OpenSettingsFile(gray); });
  ASSERT_EQ(watcher.boxes.size(), 1u);
  EXPECT_TRUE(watcher.boxes[0].text.contains("carries no settings")) << watcher.boxes[0].text.toStdString();
}

TEST_F(SettingsCommandsTest, AFileDroppedOnTheLogOpensItsSettings) {
  const QString path = Write("pond.toml", kPond);
  QWidget* target = Child<QPlainTextEdit>("Memo1")->viewport();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  const QPoint at(20, 20);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // Accepting the enter event is how a widget tells Qt that it will take the drop; a real drag
  // over a widget that ignores it would deliver none.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  EXPECT_EQ(Field("TextureSize1")->editText(), "64");
  EXPECT_EQ(MemoLines(), QStringList({""}));  // the log took no text
}

TEST_F(SettingsCommandsTest, AFileDroppedOnTheWindowOutsideAnyControlOpensItsSettingsButTwoFilesAreRefused) {
  const QString pond = Write("pond.toml", kPond);
  const QString other = Write("other.toml", "size = \"32\"\n");
  const QPoint free(700, 10);  // right of the File button, above the wave pages
  // Makes sure the point lies on the bare window. If the layout moved a control there, the test
  // would no longer cover what its name says.
  ASSERT_EQ(form->childAt(free), nullptr);
  // Sends the drop even after a refused enter, so that two files must leave the fields alone in
  // both handlers. The result says whether the enter event was accepted.
  auto drop = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(free, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    QDropEvent dropped(free, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &dropped);
    return enter.isAccepted();
  };
  EXPECT_FALSE(drop({QUrl::fromLocalFile(pond), QUrl::fromLocalFile(other)}));
  // 512 is the start-up size: neither 64 nor 32 came through, so not even the first of the two
  // files was used.
  EXPECT_EQ(Field("TextureSize1")->editText(), "512");
  EXPECT_TRUE(drop({QUrl::fromLocalFile(pond)}));
  EXPECT_EQ(Field("TextureSize1")->editText(), "64");
  EXPECT_EQ(Field("CenterX2")->editText(), "$1F");
}

TEST_F(SettingsCommandsTest, TheLogsContextMenuUsesTheSettingsOfTheBlockClickedOn) {
  Type("Amplitude1", "0.125");
  Type("TextureSize1", "8");
  // Writes the first block, with amplitude 0.125 and size 8. The button clicked next writes a
  // second one with 0.5 and a changed centre, and the 3 typed last is in neither, so each possible
  // source would leave a different value in the fields.
  ASSERT_TRUE(Click("BitBtn2").empty());
  Type("Amplitude1", "0.5");
  Type("CenterY3", "$10");
  ASSERT_TRUE(Click("BitBtn1").empty());
  Type("Amplitude1", "3");

  // Line 11 is "Amplitude  : 0.125" in the first block; right-clicking it offers that block.
  ASSERT_EQ(MemoLines()[11], "Amplitude  : 0.125");
  std::unique_ptr<QMenu> menu = LogMenuAt(11);
  QAction* chosen = UseTheseSettings(*menu);
  ASSERT_NE(chosen, nullptr);
  chosen->trigger();
  EXPECT_EQ(Field("Amplitude1")->editText(), "0.125");
  EXPECT_EQ(Field("TextureSize1")->editText(), "8");
  // The second block has $10 here, so 0 shows that the whole first block was used and not just the
  // line clicked on.
  EXPECT_EQ(Field("CenterY3")->editText(), "0");

  // The peak line belongs to the block above it; a user's own line before any block offers nothing.
  menu = LogMenuAt(32);
  EXPECT_NE(UseTheseSettings(*menu), nullptr);
  menu = LogMenuAt(0);
  EXPECT_EQ(UseTheseSettings(*menu), nullptr);
  EXPECT_FALSE(menu->actions().isEmpty());  // the editing entries stay
}

TEST_F(SettingsCommandsTest, DrawMakesFrameZeroOfATilingLoopAndTheLogCarriesItsSettingsBack) {
  Type("TextureSize1", "24");
  Type("Frames1", "16");
  // A negative count is used so that the sign, too, has to survive the log and the way back.
  Type("Cycles2", "-1");
  Type("Amplitude2", "0.4");
  // Ticked as a user does from the keyboard; a click at the box's middle would miss its short caption.
  Child<QCheckBox>("Tile1")->setFocus();
  QTest::keyClick(Child<QCheckBox>("Tile1"), Qt::Key_Space);
  ASSERT_TRUE(Click("BitBtn2").empty());
  const QStringList lines = MemoLines();
  EXPECT_EQ(lines.mid(7, 2), QStringList({"Tile : True", "Frames : 16"}));
  EXPECT_TRUE(lines.contains("Cycles : -1"));

  // The picture is frame 0 of the tile, as the renderer gives it.
  heightfield::GrayPicture expected;
  heightfield::DiscardingLog log;
  // Renders from the settings the window drew with, so any difference lies in the picture shown
  // and not in how the fields were read.
  heightfield::RenderFrame(form->settings(), 0, expected, log, ".");
  const heightfield::GrayPicture& shown = Image()->picture();
  ASSERT_EQ(shown.size(), expected.size());
  EXPECT_TRUE(std::equal(shown.data(), shown.data() + shown.size(), expected.data()));

  // Changed fields come back from the block.
  Type("Frames1", "1");
  // The fields are given other values first; otherwise they would pass without the menu doing
  // anything.
  Type("Cycles2", "1");
  Child<QCheckBox>("Tile1")->setChecked(false);
  std::unique_ptr<QMenu> menu = LogMenuAt(20);
  QAction* use = UseTheseSettings(*menu);
  ASSERT_NE(use, nullptr);
  use->trigger();
  EXPECT_EQ(Field("Frames1")->editText(), "16");
  EXPECT_EQ(Field("Cycles2")->editText(), "-1");
  EXPECT_TRUE(Child<QCheckBox>("Tile1")->isChecked());
}

TEST_F(SettingsCommandsTest, DrawWithRainIsThePlainEvaluationAndTheLogCarriesTheRainBack) {
  Type("TextureSize1", "40");
  // The values are mostly unlike the start-up ones, with a negative seed and amplitude, so a rain
  // line lost or mixed up in the log cannot go unseen.
  Type("Frames1", "9");
  Type("Amplitude2", "0.3");
  Type("RainDrops1", "60");
  Type("RainSeed1", "-7");
  Type("RainRadius1", "9");
  Type("RainVariation1", "0.8");  // 9 × 1.8 = 16.2: within half the tile
  Type("RainAmplitude1", "-1.5");
  Child<QCheckBox>("Tile1")->setFocus();
  QTest::keyClick(Child<QCheckBox>("Tile1"), Qt::Key_Space);
  ASSERT_TRUE(Click("BitBtn2").empty());
  const QStringList lines = MemoLines();
  const int rain = static_cast<int>(lines.indexOf("<<<Rain>>>"));
  // A missing heading gives -1, which has to be caught here because the number is used as an index
  // below.
  ASSERT_GT(rain, 0);
  EXPECT_EQ(lines.mid(rain + 1, 8), QStringList({"Drops : 60", "Seed : -7", "Radius : 9", "WaveLength : 6", "Rings : 3",
                                                 "Life : 0.25", "Amplitude : -1.5", "Variation : 0.8"}));
  EXPECT_EQ(lines[rain + 9], "-------------------");

  // The picture is frame 0 as the plain extended evaluation gives it, pixel for pixel.
  heightfield::GrayPicture expected;
  heightfield::DiscardingLog log;
  heightfield::RenderFrameReference(form->settings(), 0, expected, log, ".");
  const heightfield::GrayPicture& shown = Image()->picture();
  ASSERT_EQ(shown.size(), expected.size());
  EXPECT_TRUE(std::equal(shown.data(), shown.data() + shown.size(), expected.data()));

  // From the peak line, the last of the block's 42, the rain comes back into its fields.
  for (const char* name : {"RainDrops1", "RainSeed1", "RainRadius1", "RainAmplitude1", "RainVariation1"})
    Type(name, "2");
  // Eight settings follow the heading and then a rule at rain + 9, so the peak stands at rain +
  // 10.
  ASSERT_TRUE(MemoLines()[rain + 10].startsWith("Peak  : "));
  std::unique_ptr<QMenu> menu = LogMenuAt(rain + 10);
  QAction* use = UseTheseSettings(*menu);
  ASSERT_NE(use, nullptr);
  use->trigger();
  EXPECT_EQ(Field("RainDrops1")->editText(), "60");
  EXPECT_EQ(Field("RainSeed1")->editText(), "-7");
  EXPECT_EQ(Field("RainRadius1")->editText(), "9");
  EXPECT_EQ(Field("RainAmplitude1")->editText(), "-1.5");
  EXPECT_EQ(Field("RainVariation1")->editText(), "0.8");

  // A drop too large for the tile is refused with the setting named, and nothing is drawn.
  Type("RainRadius1", "12");
  // The variation is back at 0.8, so the largest drop now reaches 12 · 1.8 = 21.6 pixels, more
  // than half of the 40-pixel tile.
  const std::vector<ShownBox> boxes = Click("BitBtn2");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith("Rain Radius (rain.radius): with Tile on")) << boxes[0].text.toStdString();
  // shown refers to the window's own picture, not to a copy, so this looks at what is on display
  // after the refusal.
  EXPECT_TRUE(std::equal(shown.data(), shown.data() + shown.size(), expected.data()));
}

TEST_F(SettingsCommandsTest, TheRainsOverlapIsLoggedOnlyWhenOffAndComesBackFromTheLog) {
  Type("RainDrops1", "5");
  auto* overlap = Child<QCheckBox>("RainOverlap1");
  ShowPageOf(overlap);
  overlap->setFocus();
  // The box starts ticked, so the first Space turns it off and the second turns it on again, with
  // one log block written in each state.
  QTest::keyClick(overlap, Qt::Key_Space);
  ASSERT_FALSE(overlap->isChecked());
  ASSERT_TRUE(Click("BitBtn1").empty());
  QTest::keyClick(overlap, Qt::Key_Space);
  ASSERT_TRUE(Click("BitBtn1").empty());
  const QStringList lines = MemoLines();
  // Both blocks contain this line, the last rain setting before the place for Overlap. The first
  // match belongs to the block with the box off and the last match to the one with it on; the
  // assertion below proves they are two different blocks.
  const int off = static_cast<int>(lines.indexOf("Variation : 0.3"));
  const int on = static_cast<int>(lines.lastIndexOf("Variation : 0.3"));
  ASSERT_GT(on, off);
  EXPECT_EQ(lines.mid(off + 1, 2), QStringList({"Overlap : False", "-------------------"}));
  EXPECT_EQ(lines[on + 1], "-------------------");

  // "Use these settings" on each block sets the box as it was for that block.
  for (const auto& [line, checked] : {std::pair{off, false}, {on, true}, {off, false}}) {
    std::unique_ptr<QMenu> menu = LogMenuAt(line);
    QAction* use = UseTheseSettings(*menu);
    ASSERT_NE(use, nullptr);
    use->trigger();
    EXPECT_EQ(overlap->isChecked(), checked) << "from line " << line;
  }
}

}  // namespace
