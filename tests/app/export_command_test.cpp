// Export... in the window: the last completed Draw's height field, at full precision, in the kind chosen.
#include <gtest/gtest.h>

#include <functional>

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/animation_dialog.h"
#include "app/command_errors.h"
#include "app/export_dialog.h"
#include "app/field_texts.h"
#include "files/ripple_map_files.h"
#include "files/settings_files.h"
#include "heightfield/normal_map.h"
#include "heightfield/render.h"
#include "heightfield/render_reference.h"
#include "heightfield/ripple_shader.h"
#include "picture/picture_file.h"
#include "picture/png/png_encoder.h"
#include "settings/settings_file.h"
#include "tests/app/window_fixture.h"

namespace {

// Drives the window as a user would: it types into the fields, presses Draw (BitBtn2) or Clear
// (BitBtn1), then exports, copies a shader or renders a loop. The output is held against what the
// renderers and file writers give when called directly with the same settings. Several tests copy
// the settings right after the Draw and then edit a field, so output taken from the fields instead
// of the Draw shows up as a difference. Message boxes are collected by a watcher, and an empty
// list stands for success. The loop tests at the end inherit this fixture for its temporary
// folder.
class ExportCommandTest : public WindowTest {
 protected:
  // Exports with `filter` chosen and `typed` as the name, in the empty folder `place`. With `written`, that
  // one file holds `expected()`; without, a box says the name cannot be exported as that kind and no file
  // is left.
  void ExpectExportUnderTheNameRule(const QString& place, const char* filter, const char* typed, const char* written,
                                    const std::function<QByteArray()>& expected, const char* whatDiffers) {
    // A folder per case lets the listing below show exactly what this one export left. A failed
    // ASSERT here returns from this helper alone, so a caller's loop goes on to its next row.
    ASSERT_TRUE(QDir().mkpath(place));
    const std::vector<ShownBox> boxes = ExportWithShortcut(QString::fromUtf8(filter), place + "/" + typed);
    // Hidden files are listed too, so a temporary file left behind under a dot name fails the case
    // as well.
    const QStringList files = QDir(place).entryList(QDir::Files | QDir::Hidden);
    if (!written) {
      ASSERT_EQ(boxes.size(), 1u);
      // Only the start of the message is compared, since `filter` may be just the beginning of the
      // kind's name. The callers check one message in full.
      EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8("Cannot export \"") + typed + "\" as " + filter))
          << boxes[0].text.toStdString();
      EXPECT_TRUE(files.isEmpty()) << files.join(' ').toStdString();
      return;
    }
    // The streamed text is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    // The comparison is case-sensitive: "h.PNG" must stay "h.PNG" and not become "h.png".
    ASSERT_EQ(files, QStringList({QString::fromUtf8(written)}));
    QFile file(place + "/" + written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // `expected` is first called here, so a refused case never renders a reference. Comparing
    // inside EXPECT_TRUE makes a failure print `whatDiffers` instead of two binary files.
    EXPECT_TRUE(file.readAll() == expected()) << whatDiffers;
  }

  // Exports with Ctrl+E from a field, choosing `kind` and `path` in the dialog (and the strength, if given).
  std::vector<ShownBox> ExportWithShortcut(const QString& filterStart, const QString& path, const QString& strength = {}) {
    // The handler has to be in place before the shortcut is sent, because the modal dialog holds
    // control until it is closed.
    OnNextModal<ExportDialog>(
        [=](ExportDialog* dialog) {
          // Matching by prefix spares the tests the wildcard part. There is no break, so if two
          // names shared the prefix the later one would win; keep the prefixes passed in unique.
          // "16-bit PNG" is, as the ripple map's name starts with "Ripple map".
          for (const QString& filter : dialog->nameFilters())
            if (filter.startsWith(filterStart)) dialog->selectNameFilter(filter);
          // Without a strength the dialog keeps the one it starts with.
          if (!strength.isEmpty()) dialog->Strength->setText(strength);
          dialog->selectFile(path);
          // "fileNameEdit" is the name line of Qt's own dialog. Setting it directly makes the name
          // exactly what was typed, with or without an ending, which is what the name rule is
          // tested on.
          if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QFileInfo(path).fileName());
          // QFileDialog makes accept() protected while QDialog has it public, hence the cast. The
          // call is virtual, so the file dialog's own handling of the name still runs.
          static_cast<QDialog*>(dialog)->accept();
        },
        "the export dialog");
    // Qt matches a window's shortcuts only while that window is active.
    ActivateWindow();
    MessageBoxWatcher watcher;
    // With the focus in a text field, the test also shows that the field does not swallow the
    // shortcut.
    Field("WaveLength1")->setFocus();
    QTest::keySequence(Field("WaveLength1"), QKeySequence(Qt::CTRL | Qt::Key_E));
    QApplication::processEvents();
    return watcher.boxes;
  }

  // Each test gets its own fixture and so a fresh folder, deleted with its contents when the
  // fixture goes.
  QTemporaryDir folder;
};

// List equality covers the order as well. The other tests pick a kind by the start of these names,
// so renaming one here means changing them too.
TEST_F(ExportCommandTest, TheExportDialogListsTheKinds) {
  EXPECT_EQ(form->ExportDialog1->nameFilters(),
            QStringList({"16-bit PNG (*.png)", "16-bit TIFF (*.tif *.tiff)", "16-bit RAW (*.r16)",
                         "Float TIFF (*.tif *.tiff)", "OpenEXR (*.exr)", "Normal map, OpenGL (*.png)",
                         "Normal map, DirectX (*.png)", "Ripple map (RGBA), 8-bit PNG (*.png)",
                         "Ripple map (RGBA), 16-bit PNG (*.png)", "Ripple map (RGBA), float EXR (*.exr)"}));
}

TEST_F(ExportCommandTest, TheAnimationDialogListsTheFormatsAndDepths) {
  // A dialog of the test's own, never shown. It is a local with the form as parent, so it is
  // destroyed first and takes itself off the form's children.
  AnimationDialog dialog(form.get());
  EXPECT_EQ(dialog.nameFilters(),
            QStringList({"Pictures (*.png *.gif *.tif *.tiff *.jpg *.jpeg *.bmp *.r16 *.exr)", "All files (*)"}));
  auto* depth = dialog.findChild<QComboBox*>("AnimationDepth");
  ASSERT_NE(depth, nullptr);
  QStringList items;
  for (int i = 0; i < depth->count(); ++i) items << depth->itemText(i);
  EXPECT_EQ(items, QStringList({"8-bit picture", "16-bit heights (.png, .tif, .r16)", "Float heights (.tif, .exr)",
                                "Normal map, OpenGL (.png)", "Normal map, DirectX (.png)"}));
}

// Three ways to have no completed Draw: none yet, one that was cleared, and one that failed. No
// handler for the export dialog is set up, as the box is expected in its place.
TEST_F(ExportCommandTest, ThereIsNothingToExportWithoutACompletedDraw) {
  const QString path = folder.filePath("h.png");
  auto exportNow = [&] {
    MessageBoxWatcher watcher;
    RunCommand(form.get(), [&] { form->Export(); });
    return watcher.boxes;
  };
  std::vector<ShownBox> boxes = exportNow();  // at start
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "There is nothing to export: the picture does not come from a completed Draw.");

  Type("TextureSize1", "8");
  // This Draw succeeds, so the Clear that follows has a result to withdraw.
  ASSERT_TRUE(Click("BitBtn2").empty());
  ASSERT_TRUE(Click("BitBtn1").empty());  // after a Clear
  EXPECT_EQ(exportNow().size(), 1u);

  // Wave 2 starts with amplitude 0, yet its zero wavelength still makes the whole Draw fail with
  // one box.
  Type("WaveLength2", "0");
  ASSERT_EQ(Click("BitBtn2").size(), 1u);  // after a Draw that failed
  EXPECT_EQ(exportNow().size(), 1u);
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ExportCommandTest, CtrlEExportsTheLastDrawNotTheFieldsEditedSince) {
  Type("TextureSize1", "24");
  Type("Amplitude1", "0.8");
  Type("Amplitude2", "0.3");
  Type("CenterX2", "$14");
  ASSERT_TRUE(Click("BitBtn2").empty());
  // Copied while the fields and the Draw agree. Amplitude1 goes from 0.8 to 0.1 below, so an
  // export that read the fields would not match these settings.
  const heightfield::WaveSettings drawn = form->settings();
  const QStringList logged = MemoLines();
  Type("Amplitude1", "0.1");  // not drawn: not exported

  // No ending is typed; the selected kind has to supply ".png".
  const QString path = folder.filePath("heights");
  ASSERT_TRUE(ExportWithShortcut("16-bit PNG", path).empty());
  EXPECT_EQ(MemoLines(), logged);  // an export logs nothing
  const QImage image(path + ".png");
  // The format must be certain before the rows are read as 16-bit values below; with another pixel
  // size the cast would read the wrong bytes.
  ASSERT_EQ(image.format(), QImage::Format_Grayscale16);
  heightfield::HeightMap<std::uint16_t> expected;
  heightfield::DiscardingLog log;
  // The heights are rendered afresh by the reference renderer, and all 24 x 24 of them must match
  // exactly, without tolerance.
  heightfield::RenderHeights16Reference(drawn, expected, log, ".");
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x)
      ASSERT_EQ(reinterpret_cast<const std::uint16_t*>(image.constScanLine(y))[x], expected.at(x, y)) << x << "," << y;
  // It carries the Draw's settings.
  EXPECT_EQ(ReadSettingsFrom(path + ".png").waves[0].amplitude, "0.8");
}

TEST_F(ExportCommandTest, ANormalMapTakesTheStrengthTypedInTheDialog) {
  Type("TextureSize1", "16");
  ASSERT_TRUE(Click("BitBtn2").empty());
  const QString path = folder.filePath("normals.png");
  ASSERT_TRUE(ExportWithShortcut("Normal map, DirectX", path, "2.5").empty());
  heightfield::HeightMap<double> heights;
  heightfield::DiscardingLog log;
  heightfield::RenderHeightsDoubleReference(form->settings(), heights, log, ".");
  // RGB888 gives three bytes a pixel in the order of the computed row, so byte i of the one is
  // byte i of the other: 16 pixels make 48 bytes.
  const QImage image = QImage(path).convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(image.size(), QSize(16, 16));
  std::vector<std::uint8_t> row(16 * 3);
  for (int y = 0; y < 16; ++y) {
    // The strength and convention repeat what was chosen in the dialog; the heights go in as
    // doubles, not rounded to 16 bits first.
    heightfield::NormalMapRow(heights, y, 2.5, heightfield::NormalConvention::DirectX, row.data());
    // Each channel may be off by one step: 127 or 129 passes for 128.
    for (int i = 0; i < 16 * 3; ++i) ASSERT_NEAR(image.constScanLine(y)[i], row[static_cast<std::size_t>(i)], 1);
  }

  // A strength that is not a number is refused, and nothing is written.
  const QString other = folder.filePath("other.png");
  // The name fits the kind, so the strength is the only ground for refusal.
  const std::vector<ShownBox> boxes = ExportWithShortcut("Normal map, OpenGL", other, "steep");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "'steep' is not a valid floating point value.");
  EXPECT_FALSE(QFile::exists(other));
}

TEST_F(ExportCommandTest, TheFileWrittenIsWhatItsNameSaysOrNoneAtAll) {
  Type("TextureSize1", "8");
  Type("Amplitude2", "0.3");
  ASSERT_TRUE(Click("BitBtn2").empty());
  const heightfield::WaveSettings drawn = form->settings();
  // Read before any further edit, as this text is passed to the writer and the comparison is byte
  // for byte.
  const std::string settingsText = settings::WriteSettingsFile(ReadFieldTexts(*form));
  // The bytes each kind writes for this Draw, to hold every file against.
  auto bytesOf = [&](FileFormat kind) {
    heightfield::DiscardingLog log;
    ExportHeights heights;
    // The kind decides the depth of the render, so each reference is rendered anew for its kind.
    heights.Render(drawn, DepthOf(kind), log, ".");
    // The name has no ending, so the kind alone settles the format and the reference does not lean
    // on the rule under test. It lies outside the numbered folders whose listings are checked.
    const QString reference = folder.filePath(QStringLiteral("reference"));
    // Strength 1.0 has to equal the dialog's starting value, since the normal map rows leave the
    // strength untouched.
    heights.Save(kind, 1.0, reference, settingsText);
    QFile file(reference);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.remove();
    return bytes;
  };

  using K = FileFormat;
  // A recognised ending of the same depth overrides the selected kind: "h.tif" under 16-bit PNG
  // gives a 16-bit TIFF, while under OpenEXR it gives a float TIFF. An ending from the other depth
  // is refused, as is .jpg, and normal maps take only .png. With no ending the kind adds its own.
  // In refused rows `kind` is not used.
  const struct {
    const char* filter;
    const char* typed;
    const char* written;              // null: refused with a box
    K kind;
  } rows[] = {
      {"16-bit PNG", "h.png", "h.png", K::Png16},       {"16-bit PNG", "h.PNG", "h.PNG", K::Png16},
      {"16-bit PNG", "h", "h.png", K::Png16},           {"16-bit PNG", "h.tif", "h.tif", K::Tiff16},
      {"16-bit PNG", "h.tiff", "h.tiff", K::Tiff16},    {"16-bit PNG", "h.r16", "h.r16", K::Raw16},
      {"16-bit PNG", "h.exr", nullptr, K::Png16},       {"16-bit PNG", "h.jpg", nullptr, K::Png16},
      {"16-bit TIFF", "h", "h.tif", K::Tiff16},         {"16-bit TIFF", "h.TIF", "h.TIF", K::Tiff16},
      {"16-bit TIFF", "h.png", "h.png", K::Png16},      {"16-bit TIFF", "h.exr", nullptr, K::Tiff16},
      {"16-bit RAW", "h", "h.r16", K::Raw16},           {"16-bit RAW", "h.R16", "h.R16", K::Raw16},
      {"16-bit RAW", "h.tiff", "h.tiff", K::Tiff16},    {"16-bit RAW", "h.jpg", nullptr, K::Raw16},
      {"Float TIFF", "h", "h.tif", K::FloatTiff},       {"Float TIFF", "h.TIFF", "h.TIFF", K::FloatTiff},
      {"Float TIFF", "h.exr", "h.exr", K::Exr},         {"Float TIFF", "h.png", nullptr, K::FloatTiff},
      {"Float TIFF", "h.r16", nullptr, K::FloatTiff},   {"OpenEXR", "h", "h.exr", K::Exr},
      {"OpenEXR", "h.EXR", "h.EXR", K::Exr},            {"OpenEXR", "h.tif", "h.tif", K::FloatTiff},
      {"OpenEXR", "h.png", nullptr, K::Exr},            {"OpenEXR", "h.jpg", nullptr, K::Exr},
      {"Normal map, OpenGL", "h", "h.png", K::NormalMapOpenGl},
      {"Normal map, OpenGL", "h.PNG", "h.PNG", K::NormalMapOpenGl},
      {"Normal map, OpenGL", "h.tif", nullptr, K::NormalMapOpenGl},
      {"Normal map, DirectX", "h.png", "h.png", K::NormalMapDirectX},
      {"Normal map, DirectX", "h.exr", nullptr, K::NormalMapDirectX},
      {"Normal map, DirectX", "h.r16", nullptr, K::NormalMapDirectX},
  };
  int row = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.filter) + " typed " + r.typed);
    // The lambda holds `r` by reference, which is fine because the helper calls it before
    // returning.
    ExpectExportUnderTheNameRule(folder.filePath(QString::number(++row)), r.filter, r.typed, r.written,
                                 [&] { return bytesOf(r.kind); }, "the file is not the kind its name says");
  }
  // The message names what the selected kind writes.
  const std::vector<ShownBox> boxes = ExportWithShortcut("16-bit TIFF", folder.filePath("h.jpg"));
  ASSERT_EQ(boxes.size(), 1u);
  // Only the selected kind's own endings are named, although "h.png" would also have been taken
  // here, as a 16-bit PNG.
  EXPECT_EQ(boxes[0].text, "Cannot export \"h.jpg\" as 16-bit TIFF: its name must end in .tif or .tiff.");
}

TEST_F(ExportCommandTest, TheRainsRippleMapIsWrittenAsTheCommandLineWritesItUnderTheNameRule) {
  Type("TextureSize1", "40");
  Type("RainDrops1", "25");
  Type("RainRadius1", "9");  // Overlap stays on: the map keeps its drops apart whatever the box says
  ASSERT_TRUE(Click("BitBtn2").empty());
  const heightfield::WaveSettings drawn = form->settings();
  const std::string settingsText = settings::WriteSettingsFile(ReadFieldTexts(*form));
  const QStringList logged = MemoLines();
  Type("RainSeed1", "9");  // not drawn: not exported
  // ripplesmith-render --ripple-map's bytes for the Draw's settings and texts.
  auto bytesOf = [&](RippleMapFile file) {
    const QString reference = folder.filePath(QStringLiteral("reference"));
    // The map is made from the settings themselves; no rendered heights are passed in.
    SaveRippleMap(drawn, file, reference, settingsText);
    QFile written(reference);
    EXPECT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    written.remove();
    return bytes;
  };

  using F = RippleMapFile;
  // Unlike the height kinds, these do not switch by ending: "m.exr" is refused under 8-bit PNG
  // although a float EXR map exists. The two PNG kinds share an ending, so only the selection
  // tells them apart.
  const struct {
    const char* filter;
    const char* typed;
    const char* written;  // null: refused with a box
    F file;
  } rows[] = {
      {"Ripple map (RGBA), 8-bit PNG", "m", "m.png", F::Png8},
      {"Ripple map (RGBA), 8-bit PNG", "m.PNG", "m.PNG", F::Png8},
      {"Ripple map (RGBA), 8-bit PNG", "m.exr", nullptr, F::Png8},
      {"Ripple map (RGBA), 16-bit PNG", "m", "m.png", F::Png16},
      {"Ripple map (RGBA), 16-bit PNG", "m.tif", nullptr, F::Png16},
      {"Ripple map (RGBA), float EXR", "m", "m.exr", F::Exr},
      {"Ripple map (RGBA), float EXR", "m.png", nullptr, F::Exr},
  };
  int row = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.filter) + " typed " + r.typed);
    ExpectExportUnderTheNameRule(folder.filePath(QString::number(++row)), r.filter, r.typed, r.written,
                                 [&] { return bytesOf(r.file); }, "not the command line's map of the Draw");
  }
  // Folder 4 belongs to the fourth row, "m" under 16-bit PNG. The seed is the start-up "1", not
  // the "9" typed after the Draw.
  EXPECT_EQ(ReadSettingsFrom(folder.filePath("4/m.png")).rain.seed, "1");  // the Draw's settings inside
  // Covers the four maps written and the three refusals: none of them may add to the log.
  EXPECT_EQ(MemoLines(), logged);
  const std::vector<ShownBox> boxes = ExportWithShortcut("Ripple map (RGBA), float EXR", folder.filePath("m.tiff"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot export \"m.tiff\" as Ripple map (RGBA), float EXR: its name must end in .exr.");
}

TEST_F(ExportCommandTest, CopyShaderPutsTheLastDrawsShaderOnTheClipboardInEachLanguage) {
  auto* menu = form->MenuButton->findChild<QMenu*>(QStringLiteral("CopyShaderMenu"));
  ASSERT_NE(menu, nullptr);
  QStringList titles;
  for (QAction* action : menu->actions()) titles << action->text();
  // The order matters: the loop below pairs entry i with `languages[i]`.
  ASSERT_EQ(titles, QStringList({"GLSL", "HLSL", "Godot 3"}));
  // A known text makes it visible whether a refused copy touched the clipboard.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  {
    MessageBoxWatcher watcher;  // nothing drawn: nothing copied
    menu->actions()[0]->trigger();
    QApplication::processEvents();
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, "There is no shader to copy: the picture does not come from a completed Draw.");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  }

  Type("TextureSize1", "32");
  Type("TotalGain1", "2.5");
  Type("RainDrops1", "10");
  ASSERT_TRUE(Click("BitBtn2").empty());
  const heightfield::WaveSettings drawn = form->settings();
  Type("TotalGain1", "3");  // not drawn: not in the shader
  const heightfield::ShaderLanguage languages[] = {heightfield::ShaderLanguage::Glsl, heightfield::ShaderLanguage::Hlsl,
                                                   heightfield::ShaderLanguage::Godot};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(titles[i].toStdString());
    MessageBoxWatcher watcher;
    menu->actions()[i]->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(watcher.boxes.empty());
    const QString copied = QGuiApplication::clipboard()->text();
    // The whole shader must equal the generator's text for the drawn settings.
    EXPECT_EQ(copied.toStdString(), heightfield::RippleShader(drawn, languages[i]));
    // Checked on its own, so the gain is known to be the drawn 2.5, not the 3 typed since, without
    // relying on the generator for both sides.
    EXPECT_TRUE(copied.contains("RIPPLESMITH_GAIN = 2.5;")) << copied.toStdString();
  }
}

}  // namespace

namespace {

// An own class gives these tests their own suite name while keeping the folder and helpers.
class RenderAnimationTest : public ExportCommandTest {};

TEST_F(RenderAnimationTest, TheLoopOfTheLastDrawIsWrittenAsTheCommandLineWritesIt) {
  Type("TextureSize1", "12");
  Type("Frames1", "3");
  Type("Cycles1", "2");
  ASSERT_TRUE(Click("BitBtn2").empty());
  const heightfield::WaveSettings drawn = form->settings();
  const std::string settingsText = settings::WriteSettingsFile(ReadFieldTexts(*form));
  Type("Frames1", "5");  // not drawn: not animated

  // A sequence named without a run of # gets one; each frame holds that frame's grays and the settings, as
  // the command line's loop writes them (a loop's PNGs are deflated for speed: their bytes are their own).
  MessageBoxWatcher watcher;
  // With no depth given the frames are 8-bit grays, as the format check below shows.
  form->RenderAnimationAs(folder.filePath("wave.png"), LoopForm::Sequence, std::nullopt, "30", "1");
  EXPECT_TRUE(watcher.boxes.empty());
  // Three files numbered from 0000: the count is the drawn 3, not the 5 typed later.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
            QStringList({"wave_0000.png", "wave_0001.png", "wave_0002.png"}));
  for (int frame = 0; frame < 3; ++frame) {
    heightfield::GrayPicture picture;
    heightfield::DiscardingLog log;
    heightfield::RenderFrame(drawn, frame, picture, log, ".");
    // The number is padded to four digits, so frame 2 is "wave_0002.png".
    const QString name = folder.filePath(QStringLiteral("wave_%1.png").arg(frame, 4, 10, QLatin1Char('0')));
    const QImage read(name);
    ASSERT_EQ(read.format(), QImage::Format_Grayscale8) << "frame " << frame;
    ASSERT_EQ(read.size(), QSize(12, 12));
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) ASSERT_EQ(read.constScanLine(y)[x], picture.at(x, y)) << "frame " << frame;
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadPngSettingsText(file), settingsText) << "frame " << frame;
  }
}

TEST_F(RenderAnimationTest, TheDialogWritesAnAnimatedFileAndBadInputGetsABox) {
  Type("TextureSize1", "10");
  Type("Frames1", "4");
  ASSERT_TRUE(Click("BitBtn2").empty());
  const QString path = folder.filePath("loop.gif");
  OnNextModal<AnimationDialog>(
      [path](AnimationDialog* dialog) {
        // The entry is found by its stored LoopForm value, so the order of the list may change
        // without breaking this.
        dialog->Form->setCurrentIndex(dialog->Form->findData(static_cast<int>(LoopForm::Animated)));
        dialog->FramesPerSecond->setText("12");
        dialog->selectFile(path);
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText("loop.gif");
        static_cast<QDialog*>(dialog)->accept();
      },
      "the animation dialog");
  ActivateWindow();
  {
    // The inner scope ends this watcher before the one for the failing commands starts.
    MessageBoxWatcher watcher;
    Field("WaveLength1")->setFocus();
    QTest::keySequence(Field("WaveLength1"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    QApplication::processEvents();
    EXPECT_TRUE(watcher.boxes.empty());
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The 89a version of GIF is the one with the extension blocks that carry frame delays.
  EXPECT_TRUE(file.read(6) == "GIF89a");

  // A frame rate that does not convert, and a sequence kind a depth does not write: a box, nothing written.
  MessageBoxWatcher boxes;
  RunCommand(form.get(), [&] {
    form->RenderAnimationAs(folder.filePath("bad.gif"), LoopForm::Animated, std::nullopt, "fast", "1");
  });
  RunCommand(form.get(), [&] {
    // The name already has its run of #, so the ending is what fails: 16-bit heights go to .png,
    // .tif or .r16.
    form->RenderAnimationAs(folder.filePath("h_##.jpg"), LoopForm::Sequence, FileFormat::Png16, "30", "1");
  });
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "'fast' is not a valid floating point value.");
  EXPECT_TRUE(boxes.boxes[1].text.startsWith("Cannot export \"h_##.jpg\" as 16-bit PNG")) << boxes.boxes[1].text.toStdString();
  // Only the file from the first half remains; neither refused command left a file, not even a
  // first frame.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"loop.gif"}));
}

}  // namespace
