/*
 * Runs the window's commands by clicks and typed texts and checks their visible results: message
 * boxes, log lines, picture bytes, screen pixels and saved files. Click gives the boxes a command
 * raised, so an empty result means it went through. Most tests of saving call the form with a path
 * in a temporary folder, under RunCommand where boxes are expected or the outcome depends on it;
 * one goes through the file dialog itself. The log grows across the commands of a test, so
 * expected line indexes depend on the commands before.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QTemporaryDir>

#include "app/command_errors.h"
#include "app/field_texts.h"
#include "heightfield/render.h"
#include "picture/picture_file.h"
#include "settings/settings_file.h"
#include "tests/app/window_fixture.h"
#include "tests/picture/qt_writers.h"

namespace {

// Each test gets its own instance, and with it a new temporary folder that QTemporaryDir deletes
// with its contents afterwards.
class CommandsTest : public WindowTest {
 protected:
  // The picture as the image area shows it on screen.
  QImage Shown() { return Image()->grab().toImage(); }
  // Grabs the widget anew on each call, so tests that look at many pixels keep one Shown()
  // instead. For equal channels qGray gives the channel value itself: (11 + 16 + 5) * 99 / 32 =
  // 99.
  int ShownGray(int x, int y) { return qGray(Shown().pixel(x, y)); }

  QTemporaryDir folder;
};

TEST_F(CommandsTest, ClearRightAfterStartMakesA500SquareGrayPictureAndLogsTheSettings) {
  ASSERT_TRUE(Click("BitBtn1").empty());
  ASSERT_TRUE(Image()->hasPicture());
  const auto& picture = Image()->picture();
  ASSERT_EQ(picture.width(), 500);
  ASSERT_EQ(picture.height(), 500);
  // ASSERT stops at the first wrong byte; EXPECT would report every one of them.
  for (std::size_t i = 0; i < picture.size(); ++i) ASSERT_EQ(picture.data()[i], 128) << "byte " << i;
  EXPECT_EQ(ShownGray(0, 0), 128);
  EXPECT_EQ(ShownGray(499, 499), 128);
  const QStringList lines = MemoLines();
  ASSERT_EQ(lines.size(), 32);  // the initial empty line and the settings record
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "<<< Settings >>>");
  EXPECT_FALSE(lines.join('\n').contains("Peak"));
}

TEST_F(CommandsTest, DrawWithTheDefaultsShowsTheTopLeftAndStretchesOnlyAtTheNextDraw) {
  ASSERT_TRUE(Click("BitBtn2").empty());
  QStringList lines = MemoLines();
  // The 32 lines Clear also leaves, plus the Peak line, which only Draw adds.
  ASSERT_EQ(lines.size(), 33);
  EXPECT_EQ(lines[31], "-------------------");
  EXPECT_EQ(lines[32], "Peak  : 0.291178385416667");
  const auto& picture = Image()->picture();
  ASSERT_EQ(picture.width(), 512);
  ASSERT_EQ(picture.height(), 512);
  EXPECT_EQ(picture.at(0, 0), 99);
  EXPECT_EQ(picture.at(3, 4), 157);
  EXPECT_EQ(picture.at(10, 0), 108);
  // One screen pixel per picture pixel from the top-left, cut at the 500 x 500 area.
  const QImage shown = Shown();
  ASSERT_EQ(shown.size(), QSize(500, 500));
  // The corners of the visible part and some points inside it. Index 499 is the last one shown;
  // picture columns and rows 500 to 511 are cut off.
  for (auto [x, y] : {std::pair{0, 0}, {3, 4}, {10, 0}, {499, 0}, {0, 499}, {499, 499}, {250, 317}})
    EXPECT_EQ(qGray(shown.pixel(x, y)), picture.at(x, y)) << x << "," << y;

  // Ticking Adjust Screen alone changes nothing on screen.
  QTest::mouseClick(Child<QCheckBox>("AdjustScreen1"), Qt::LeftButton);
  // Makes sure the click reached the box; otherwise an unchanged screen would prove nothing.
  ASSERT_TRUE(Child<QCheckBox>("AdjustScreen1")->isChecked());
  EXPECT_EQ(Shown(), shown);

  // The next Draw scales the whole picture to fill the area: here each picture pixel becomes 2 x 2.
  Type("TextureSize1", "250");
  ASSERT_TRUE(Click("BitBtn2").empty());
  // The first Draw left 33 lines, indexes 0 to 32, so the second record's heading is at 33 and its
  // fourth line at 36.
  EXPECT_EQ(MemoLines()[33 + 3], "Adjust Screen : True");
  const auto& small = Image()->picture();
  ASSERT_EQ(small.width(), 250);
  const QImage stretched = Shown();
  // 500 / 250 = 2, and integer division finds the source pixel: screen (123, 321) shows picture
  // (61, 160), and 251 still belongs to column 125.
  for (auto [x, y] : {std::pair{0, 0}, {499, 499}, {251, 0}, {0, 250}, {123, 321}})
    EXPECT_EQ(qGray(stretched.pixel(x, y)), small.at(x / 2, y / 2)) << x << "," << y;
}

TEST_F(CommandsTest, AConversionErrorNamesTheTextAndLeavesPictureAndLogAlone) {
  Type("Amplitude2", "abc");
  const std::vector<ShownBox> boxes = Click("BitBtn2");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Ripplesmith");
  EXPECT_EQ(boxes[0].text, "'abc' is not a valid floating point value.");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  // Only the initial empty line: the settings record is not logged when a field fails to convert.
  EXPECT_EQ(MemoLines(), QStringList({""}));
  EXPECT_FALSE(Image()->hasPicture());

  // Clear paints before it reads the fields: the gray stays although the command fails.
  ASSERT_EQ(Click("BitBtn1").size(), 1u);
  ASSERT_TRUE(Image()->hasPicture());
  EXPECT_EQ(Image()->picture().at(17, 400), 128);
  EXPECT_EQ(MemoLines(), QStringList({""}));

  // The window carries on: with the text mended, the next command runs.
  Type("Amplitude2", "0");
  EXPECT_TRUE(Click("BitBtn1").empty());
  EXPECT_EQ(MemoLines().size(), 32);
}

TEST_F(CommandsTest, AFaultPartWayKeepsThePeakLineAndThePixelsSetBeforeIt) {
  Type("WaveLength1", "-5");
  Type("TextureSize1", "16");
  const std::vector<ShownBox> boxes = Click("BitBtn2");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Invalid floating point operation.");
  const QStringList lines = MemoLines();
  ASSERT_EQ(lines.size(), 33);
  // The same peak as the defaults give, although the wavelength is negative and the size 16: it is
  // logged before the fault.
  EXPECT_EQ(lines.back(), "Peak  : 0.291178385416667");
  const auto& picture = Image()->picture();
  // Rows 0 to 4 hold computed grays, then 127 stands where no pixel was set. Column 1 is still at
  // 127 in row 0, so the drawing goes down a column before it starts the next.
  const int column0[] = {99, 113, 161, 169, 99, 127, 127, 127};
  for (int y = 0; y < 8; ++y) EXPECT_EQ(picture.at(0, y), column0[y]) << "row " << y;
  EXPECT_EQ(picture.at(1, 0), 127);
  EXPECT_EQ(ShownGray(0, 2), 161);  // the partial picture is on screen
}

TEST_F(CommandsTest, NumbersNearTheBottomOfTheRangeKeepTheirValue) {
  // A normal number whose power of ten alone is beyond the range is read as itself, not as 0.
  Type("TotalGain1", "3.4E-4932");
  // 0.000034 is 3.4E-5, and -5 - 4927 = -4932, so this is the same number as the gain above and
  // must be logged alike.
  Type("Amplitude2", "0.000034e-4927");
  ASSERT_TRUE(Click("BitBtn1").empty());
  const QStringList lines = MemoLines();
  EXPECT_EQ(lines[5], "Gain : 3.4E-4932");
  EXPECT_EQ(lines[17], "Amplitude  : 3.4E-4932");

  // The denormal nearest to 1e-4933 is a wavelength that overflows 2π / λ; 0 would divide by zero.
  Type("WaveLength1", "1e-4933");
  Type("TextureSize1", "4");
  const std::vector<ShownBox> boxes = Click("BitBtn2");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Floating point overflow.");
}

// The first `bytes` bytes of a file, or fewer when it is shorter. A file that cannot be opened
// gives an empty array, so a comparison with expected bytes fails. A limit of 1 << 20 serves to
// read a whole small file.
QByteArray Head(const QString& path, int bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(bytes);
}

TEST_F(CommandsTest, SaveWritesTheFormatTheExtensionNames) {
  Type("TextureSize1", "40");
  ASSERT_TRUE(Click("BitBtn2").empty());
  const auto& picture = Image()->picture();
  ASSERT_TRUE(QDir(folder.path()).mkdir("in.folder"));

  // One file name, the bytes its file must start with, and whether the format may change the
  // grays.
  struct Row {
    const char* name;
    QByteArray magic;
    bool lossy;
  };
  // The extension's case counts: "p.PNG" becomes a BMP. So does a name with no extension, one
  // whose only dot is in the folder's name, and one where more text follows "png".
  const Row rows[] = {
      {"p.png", "\x89PNG", false},     {"p.jpg", "\xFF\xD8\xFF", true}, {"p.jpeg", "\xFF\xD8\xFF", true},
      {"p.gif", "GIF89a", false},      {"p.tif", "II*", false},         {"p.tiff", "II*", false},
      {"p.bmp", "BM", false},          {"p.BMP", "BM", false},          {"p.PNG", "BM", false},
      {"noextension", "BM", false},    {"in.folder/p", "BM", false},    {"p.png\\x", "BM", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString path = folder.filePath(row.name);
    form->SavePictureAs(path);
    EXPECT_EQ(Head(path, static_cast<int>(row.magic.size())), row.magic);
    QImageReader reader(path);
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    ASSERT_EQ(back.size(), QSize(40, 40));
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const QRgb p = back.pixel(x, y);
        // JPEG may move a gray by up to 12 levels; the other formats must give back each pixel
        // exactly, with equal red, green and blue.
        if (row.lossy) {
          ASSERT_NEAR(qGray(p), picture.at(x, y), 12) << x << "," << y;
        } else {
          ASSERT_EQ(qRed(p), picture.at(x, y)) << x << "," << y;
          ASSERT_EQ(qGreen(p), qRed(p));
          ASSERT_EQ(qBlue(p), qRed(p));
        }
      }
  }
  // The codec's BMP holds 32 bits a pixel; the picture's own writer a true-colour depth of its choice.
  EXPECT_EQ(Head(folder.filePath("p.BMP"), 30).at(28), 32);
  // Bits per pixel stand at offset 28 of a BMP, 14 bytes into the header that follows the 14-byte
  // file header, so 30 bytes are enough to read them.
  EXPECT_GE(Head(folder.filePath("p.bmp"), 30).at(28), 24);
}

TEST_F(CommandsTest, SaveAsTheFirstCommandRefusesTheEmptyPictureAndKeepsAnExistingFile) {
  const QString path = folder.filePath("precious.png");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("an earlier picture");
  }
  // Has to exist before the command runs, to catch the box it raises.
  MessageBoxWatcher watcher;
  RunCommand(form.get(), [&] { form->SavePictureAs(path); });
  ASSERT_EQ(watcher.boxes.size(), 1u);
  EXPECT_TRUE(watcher.boxes[0].text.startsWith("There is no picture to save")) << watcher.boxes[0].text.toStdString();
  EXPECT_EQ(Head(path, 100), "an earlier picture");
  // The full listing also shows that the refused save left no other file behind.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"precious.png"}));

  // The image now holds an empty picture: Clear logs but leaves the area blank until a Draw.
  ASSERT_TRUE(Image()->hasPicture());
  ASSERT_TRUE(Click("BitBtn1").empty());
  EXPECT_EQ(Image()->picture().width(), 0);
  EXPECT_EQ(MemoLines().size(), 32);
  Type("TextureSize1", "8");
  ASSERT_TRUE(Click("BitBtn2").empty());
  EXPECT_EQ(Image()->picture().width(), 8);
  // The same top-left gray as at size 512.
  EXPECT_EQ(ShownGray(0, 0), 99);
}

// The window's JPEGs state the resolution Qt gives images while a GUI application runs (96 dots an inch
// here), not the 100 of the command line: each keeps the bytes Qt's writer gave it.
TEST_F(CommandsTest, SaveAndExportWriteTheJpegQtsWriterWroteUnderTheWindow) {
  Type("TextureSize1", "37");
  Type("Frames1", "2");
  ASSERT_TRUE(Click("BitBtn2").empty());
  const heightfield::GrayPicture& picture = Image()->picture();
  // Taken from the fields as they stand for both saves, since the expected JPEGs carry this text.
  const std::string settingsText = settings::WriteSettingsFile(ReadFieldTexts(*form));
  const QString still = folder.filePath("still.jpg");
  RunCommand(form.get(), [&] { form->SavePictureAs(still); });
  const QByteArray saved = Head(still, 1 << 20);
  EXPECT_TRUE(saved == QtJpeg(picture, kJpegQuality, settingsText));
  // Shows that the two encoders really differ for this picture; if they agreed, the check above
  // could not tell which one was used.
  EXPECT_FALSE(saved == EncodePicture(picture, FileFormat::Jpeg, settingsText));

  RunCommand(form.get(), [&] {
    form->RenderAnimationAs(folder.filePath("loop_#.jpg"), LoopForm::Sequence, std::nullopt, "30", "1");
  });
  heightfield::GrayPicture frame;
  heightfield::DiscardingLog log;
  // Renders frame 1 separately from the export, to compare with the file in which "#" became 1.
  heightfield::RenderFrame(form->settings(), 1, frame, log, ".");
  EXPECT_TRUE(Head(folder.filePath("loop_1.jpg"), 1 << 20) == QtJpeg(frame, kJpegQuality, settingsText));
}

TEST_F(CommandsTest, SavingOverALargerFileReplacesItWhole) {
  Type("TextureSize1", "8");
  ASSERT_TRUE(Click("BitBtn2").empty());
  const QString path = folder.filePath("old.png");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 1 MiB, far more than an 8 x 8 PNG needs, so writing over it without truncating would leave
    // the size unchanged.
    file.write(QByteArray(1 << 20, 'x'));
  }
  RunCommand(form.get(), [&] { form->SavePictureAs(path); });
  QImageReader reader(path);
  const QImage back = reader.read();
  ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(qGray(back.pixel(0, 0)), 99);
  EXPECT_LT(QFile(path).size(), 1 << 20);  // nothing of the old content is left behind
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"old.png"}));
}

TEST_F(CommandsTest, AnUnwritableTargetShowsAnErrorAndWritesNothing) {
  ASSERT_TRUE(Click("BitBtn1").empty());
  // The folder "missing" is never made, so the file cannot be created.
  const QString path = folder.filePath("missing/p.png");
  MessageBoxWatcher watcher;
  RunCommand(form.get(), [&] { form->SavePictureAs(path); });
  ASSERT_EQ(watcher.boxes.size(), 1u);
  EXPECT_TRUE(watcher.boxes[0].text.startsWith("Cannot create file \"" + path + "\"")) << watcher.boxes[0].text.toStdString();
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(CommandsTest, TheRealDialogSavesUnderTheDefaultSuffixAndRemembersTheName) {
  ASSERT_TRUE(Click("BitBtn1").empty());
  const QString typed = folder.filePath("from dialog");
  QString shownName;
  // Arranged before the click, because the dialog is modal and Click does not return until it has
  // closed.
  ChooseFileInNextDialog(typed, "the save dialog");
  ASSERT_TRUE(Click("BitBtn3").empty());
  EXPECT_EQ(Head(typed + ".jpg", 3), "\xFF\xD8\xFF");

  // Next time the dialog opens on that name; cancelling it does nothing.
  OnNextModal<QFileDialog>(
      [&](QFileDialog* dialog) {
        // Looks up the line edit by its object name in Qt's own dialog. If it is not found,
        // shownName stays empty and the check below fails.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) shownName = name->text();
        dialog->reject();
      },
      "the save dialog, opened again");
  ASSERT_TRUE(Click("BitBtn3").empty());
  EXPECT_EQ(shownName, "from dialog.jpg");
  // Still the one file: the cancelled dialog saved nothing.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"from dialog.jpg"}));
}

// The last character is compared with ".", 0x2E: "e" (0x65) and "/" (0x2F) are above it and get a
// full stop, while "'" (0x27) and ")" (0x29) are below and do not. A final "." is not doubled, and
// an empty text stays empty.
TEST(ErrorBoxTextTest, AFullStopIsAddedAfterCharactersThatSortAboveIt) {
  EXPECT_EQ(ErrorBoxText("'abc' is not a valid integer value"), "'abc' is not a valid integer value.");
  EXPECT_EQ(ErrorBoxText("Floating point overflow"), "Floating point overflow.");
  EXPECT_EQ(ErrorBoxText("done."), "done.");
  EXPECT_EQ(ErrorBoxText("quoted 'x'"), "quoted 'x'");  // "'" sorts below "."
  EXPECT_EQ(ErrorBoxText("size (0)"), "size (0)");
  EXPECT_EQ(ErrorBoxText("path/"), "path/.");
  EXPECT_EQ(ErrorBoxText(""), "");
}

}  // namespace
