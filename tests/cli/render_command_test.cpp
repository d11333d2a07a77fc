// ripplesmith-render run as a user runs it: a separate process without a display, checked by its exit
// status, its standard output and error, and the files it leaves.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "files/height_files.h"
#include "heightfield/gray_picture.h"
#include "heightfield/render.h"
#include "picture/picture_file.h"
#include "settings/read_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_texts.h"

namespace {

// A run that could not finish is returned with these defaults. Status -1 matches none of the
// statuses 0 to 3 that the tests expect, so such a run cannot pass for a good one.
struct Finished {
  int status = -1;
  QString out;
  QString err;
};

// GoogleTest builds a new fixture for each test, so each starts in an empty temporary folder that
// is deleted with it. Render runs the program there, WriteFile and Bytes put files in and take
// them out, and Files shows whatever the runs left behind.
class RenderCommandTest : public ::testing::Test {
 protected:
  // Runs the program in the test's folder, with no display and a C locale.
  Finished Render(const QStringList& arguments) {
    QProcess process;
    // The rest of the environment stays, so the program still finds its libraries. Dropping
    // QT_QPA_PLATFORM as well keeps a value such as offscreen, set for the test run itself, from
    // helping the program do without a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // LC_ALL overrides LANG and the other LC_ variables, so numbers are read and printed with a
    // decimal point whatever the machine's own locale.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    // Relative names in the arguments resolve here, which is why tests pass bare names to the
    // program but go through Path to reach the same files themselves.
    process.setWorkingDirectory(folder.path());
    // The arguments go to the process as a list, without a shell, so texts such as "$1F", " 12.5 "
    // or an empty string arrive exactly as written.
    process.start(QStringLiteral(RIPPLESMITH_RENDER_PATH), arguments);
    Finished run;
    // The wait is false after 100 seconds and also when the program could not be started; a crash
    // is caught by the exit status. ADD_FAILURE is used because the fatal assertions return
    // without a value, which a function returning Finished cannot do.
    if (!process.waitForFinished(100000) || process.exitStatus() != QProcess::NormalExit) {
      ADD_FAILURE() << "ripplesmith-render did not finish: " << process.errorString().toStdString();
      // Killing and then waiting ends a process that hangs before the QProcess is destroyed. After
      // a crash or a failed start there is nothing left to stop.
      process.kill();
      process.waitForFinished();
      return run;
    }
    // The exit code has a meaning only after a normal exit, which the check above has established.
    run.status = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
  }

  QString Path(const char* name) const { return folder.filePath(QString::fromUtf8(name)); }

  // A file that cannot be opened reads as empty, so a missing output shows up as a mismatch with
  // the encoded bytes it is compared with.
  QByteArray Bytes(const char* name) const {
    QFile file(Path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // ASSERT_TRUE leaves only this helper, not the test that called it. The file is flushed and
  // closed when `file` goes out of scope, so a Render that follows sees the whole content.
  void WriteFile(const char* name, const QByteArray& content) const {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }

  // Hidden files are included so that a leftover dot file would be noticed. QDir sorts by name
  // unless told otherwise, so tests write their expected lists in that order; subfolders are not
  // listed.
  QStringList Files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir folder;
};

// What the window does for the same texts: its log lines, and the bytes Save writes.
struct WindowResult {
  // Holds the lines of both reading and rendering, each ended by a newline, so that it can be
  // compared directly with the program's standard output.
  QString log;
  heightfield::GrayPicture picture;
};

// Does the work inside the test process, giving the expected values for a run of the program.
// Reading fills `settings` and rendering uses them, both appending to one log, so the two calls
// must stay in this order for the lines to match.
WindowResult AsTheWindowDoes(const settings::SettingsTexts& texts) {
  struct Lines : heightfield::SettingsLog {
    // A string_view need not end in a null character, so its length is passed along. The newline
    // is added here because a line comes without one.
    void AppendLine(std::string_view line) override { text += QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())) + '\n'; }
    QString text;
  } log;
  heightfield::WaveSettings settings;
  settings.SizeWaveArrays();
  WindowResult result;
  settings::ReadSettings(settings, settings::TextsSettingsSource(texts, "."), log);
  heightfield::Render(settings, result.picture, log, ".");
  result.log = log.text;
  return result;
}

TEST_F(RenderCommandTest, LogAndEveryOutputAreWhatTheWindowGivesForTheSameTexts) {
  // Odd but valid texts: hexadecimal centres, blanks, a bare exponent, a negative zero, many digits.
  const std::vector<std::pair<std::string, std::string>> sets = {
      {"size", "96"},
      {"wave1.center_x", "$1F"},
      {"wave1.center_y", " -0x10"},
      {"wave1.wavelength", " 12.5 "},
      {"wave1.amplitude", "7e-1"},
      {"wave2.center_x", "90"},
      {"wave2.wavelength", "33.3333333333333333333333"},
      {"wave2.amplitude", "0.4"},
      {"wave2.polarity", "true"},
      {"wave3.amplitude", "-0"},
      {"gain", "1.5E"},
      {"normalize", "true"},
  };
  // The same pairs feed both sides: as --set arguments for the program, and through SetByKey for
  // the expected result. Keys not named, such as those of wave4, must then agree through the
  // start-up texts.
  QStringList arguments;
  settings::SettingsTexts texts = settings::SettingsTexts::StartUp();
  for (const auto& [key, text] : sets) {
    arguments << QStringLiteral("--set") << QString::fromStdString(key + "=" + text);
    settings::SetByKey(texts, key, text);
  }
  // Both spellings of an extension, an upper-case one and a name without any. The expected format
  // comes from FormatForFileName, so what the bare "r" turns into is not fixed here.
  const char* outputs[] = {"r.png", "r.gif", "r.jpg", "r.jpeg", "r.tif", "r.tiff", "r.bmp", "r.BMP", "r"};
  for (const char* output : outputs) arguments << QStringLiteral("-o") << QString::fromUtf8(output);
  const Finished run = Render(arguments);
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(run.err, "");

  const WindowResult window = AsTheWindowDoes(texts);
  EXPECT_EQ(run.out, window.log);
  // Equality alone would also hold if both logs were empty or cut short in the same way; the count
  // rules that out.
  EXPECT_EQ(run.out.count('\n'), 32);
  // The settings travel inside the pictures as the texts that were typed, so the expected bytes
  // depend on " 12.5 " keeping its blanks and not merely on the number it stands for.
  const std::string settingsText = settings::WriteSettingsFile(texts);
  for (const char* output : outputs) {
    SCOPED_TRACE(output);
    const QByteArray expected =
        EncodePicture(window.picture, FormatForFileName(QString::fromUtf8(output)), settingsText);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole pictures, as EXPECT_EQ
    // would.
    EXPECT_TRUE(Bytes(output) == expected) << "the file differs from what Save writes";
  }
}

// A wavelength of 0 is a valid number, so reading accepts it and the run fails later, with status
// 1. An output that already exists must keep its old bytes, and one that does not must not appear.
TEST_F(RenderCommandTest, AFaultLogsWhatCameBeforeItAndWritesNoFile) {
  WriteFile("kept.png", "an older picture");
  const Finished run = Render({"--set", "size=8", "--set", "wave3.wavelength=0", "-o", "kept.png", "-o", "new.png"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ripplesmith-render: Floating point division by zero.\n");
  // As many lines as a successful run logs, ending with the peak: the division by zero comes after
  // the last log line.
  EXPECT_EQ(run.out.count('\n'), 32);
  EXPECT_TRUE(run.out.endsWith("Peak  : 0.291178385416667\n"));
  EXPECT_EQ(Bytes("kept.png"), "an older picture");
  EXPECT_EQ(Files(), QStringList({"kept.png"}));
}

// The whole message is compared, including the text as it was typed. Standard output must be
// empty, unlike after a fault in rendering: a text that cannot be read stops the run before any
// log line is printed.
TEST_F(RenderCommandTest, AConversionErrorQuotesTheTextLikeTheErrorBoxAndNamesTheSetting) {
  // Among forty fields out of sight, each names itself by its caption and its key, as the rain's do.
  const struct {
    // The rows include a hexadecimal prefix without digits, an empty text after the equals sign
    // and a lone minus. The last, frames=0, does convert to an integer but is refused by its
    // range, with the same status 1.
    const char* assignment;
    const char* err;
  } rows[] = {
      {"wave2.amplitude=abc", "Wave2 Amplitude (wave2.amplitude): 'abc' is not a valid floating point value."},
      {"wave1.wavelength=abc", "Wave1 WaveLength (wave1.wavelength): 'abc' is not a valid floating point value."},
      {"wave4.center_y=0x", "Wave4 Center Y (wave4.center_y): '0x' is not a valid integer value."},
      {"wave3.cycles=", "Wave3 Cycles (wave3.cycles): '' is not a valid integer value."},
      {"size=1.5", "Texture Size (size): '1.5' is not a valid integer value."},
      {"gain=-", "Gain (gain): '-' is not a valid floating point value."},
      {"frames=0", "Frames (frames): '0' is not a valid number of frames: a loop has 1 or more."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.assignment);
    const Finished run = Render({"--set", row.assignment, "-o", "x.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.toStdString(), "ripplesmith-render: " + std::string(row.err) + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Files().isEmpty());
  }
}

// Status 2 means that the command line or the settings source could not be understood, as against
// status 1 for a number that does not convert. A flag that is neither true nor false falls under
// status 2.
TEST_F(RenderCommandTest, BadCommandLinesAndSourcesAreUsageErrors) {
  WriteFile("bad.toml", "size = \"64\"\nwave2.amplitude = 0.5\n");
  // Begins with the two letters that open a BMP file, yet holds no settings to read.
  WriteFile("plain.bmp", "BM not really");
  const struct {
    // The row that sets only size=64 is valid in itself; it is refused because it asks for no
    // output.
    QStringList arguments;
    const char* says;
  } rows[] = {
      {{"--set", "wave5.amplitude=1", "-o", "x.png"}, "wave5.amplitude: unknown key"},
      {{"--set", "normalize=yes", "-o", "x.png"}, "normalize: expected true or false"},
      {{"--set", "size", "-o", "x.png"}, "--set takes KEY=TEXT"},
      {{"--set", "size=64"}, "nothing to do"},
      {{"-s", "missing.toml", "-o", "x.png"}, "missing.toml"},
      {{"-s", "bad.toml", "-o", "x.png"}, "bad.toml:2: wave2.amplitude"},
      {{"-s", "plain.bmp", "-o", "x.png"}, "carries no settings"},
      {{"--frobnicate", "-o", "x.png"}, "frobnicate"},
      {{"x.png"}, "unexpected argument"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.join(' ').toStdString());
    const Finished run = Render(row.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(row.says))) << run.err.toStdString();
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Files(), QStringList({"bad.toml", "plain.bmp"}));
}

TEST_F(RenderCommandTest, NamesNestedTooDeepInASettingsFileOrAnyPictureAreAUsageErrorAndWriteNothing) {
  // A name of 100,000 dotted parts, enough to overflow the stack of a parser left to read it; a JPEG's
  // comment holds the first 65533 bytes of it, still far too deep.
  std::string parts = "a";
  // Counting starts at 1 because `parts` already holds the first "a". The result is 100,000
  // letters and 99,999 dots.
  for (int i = 1; i < 100'000; ++i) parts += ".a";
  const std::string text = "size = \"8\"\n[" + parts + "]\n";
  WriteFile("crafted.toml", QByteArray::fromStdString(text));
  const heightfield::GrayPicture gray(4, 4, 127);
  for (const auto& [name, format] : {std::pair{"crafted.png", FileFormat::Png},
                                     std::pair{"crafted.jpg", FileFormat::Jpeg},
                                     std::pair{"crafted.gif", FileFormat::Gif},
                                     std::pair{"crafted.tif", FileFormat::Tiff}})
    WriteFile(name, EncodePicture(gray, format, text));
  // The map is filled by hand, so the number of samples must match its sides: 4 × 4 = 16. Unlike
  // EncodePicture, SaveHeightsFloat writes to a path itself.
  heightfield::HeightMap<float> heights;
  heights.width = heights.height = 4;
  heights.samples.assign(16, 0.0f);
  SaveHeightsFloat(heights, FileFormat::Exr, Path("crafted.exr"), text);
  const QStringList crafted = Files();
  // One settings file, four encoded pictures and the EXR. A failed WriteFile does not end the
  // test, so this stops it before the loop could run over fewer files than meant.
  ASSERT_EQ(crafted.size(), 6);

  for (const QString& name : crafted) {
    // Each file is read once to print its settings and once to render from them; both ways must
    // refuse it with the same message.
    for (const QStringList& arguments : {QStringList{"-s", name, "--write-settings", "-"},
                                         QStringList{"-s", name, "-q", "-o", "out.png"}}) {
      SCOPED_TRACE(arguments.join(' ').toStdString());
      const Finished run = Render(arguments);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "ripplesmith-render: " + name +
                             ":2: nested too deep; settings are at most a table and its key, as wave1.center_x\n");
      EXPECT_EQ(run.out, "");
    }
  }
  EXPECT_EQ(Files(), crafted);
}

TEST_F(RenderCommandTest, NoMessageIsLongerThanAFewHundredBytesWhateverTheInput) {
  // A settings file can hold a text of any length; one argument up to 128 KiB.
  WriteFile("huge.toml", "size = \"" + QByteArray(8 * 1024 * 1024, '9') + "\"\n");
  const QString long_(100000, QLatin1Char('z'));
  // The rows cover the three failing statuses: 1 for a text that does not convert, 2 for usage and
  // 3 for an output that cannot be created. In the last row the count includes the extension:
  // 100000 + 4 = 100004.
  const struct {
    QStringList arguments;
    int status;
    const char* says;
  } rows[] = {
      {{"-s", "huge.toml", "-o", "x.png"}, 1, "(8388608 characters) is not a valid integer value."},
      {{"--set", "wave1.amplitude=" + long_, "-o", "x.png"}, 1, "(100000 characters) is not a valid floating"},
      {{"--set", "normalize=" + long_, "-o", "x.png"}, 2, "(100000 characters)"},
      {{"--set", long_ + "=1", "-o", "x.png"}, 2, "for N = 1 to 4"},  // the key is not quoted: cut in the middle
      {{"--set", long_, "-o", "x.png"}, 2, "(100000 characters)"},
      {{"--" + long_, "-o", "x.png"}, 2, "(100000 characters)"},
      {{"--depth", long_, "-o", "x.png"}, 2, "(100000 characters)"},
      {{"--jpeg-quality", long_, "-o", "x.jpg"}, 2, "(100000 characters)"},
      {{"-s", long_, "-o", "x.png"}, 2, "(100000 characters)"},
      {{"--set", "size=4", "-q", "-o", "no-such-folder/" + long_ + ".png"}, 3, "characters)"},
      {{"--depth", "16", "-o", long_ + ".jpg"}, 2, "(100004 characters) cannot be written at --depth 16"},
  };
  for (const auto& row : rows) {
    // Only the start of the arguments goes into the trace, since a row can hold 100,000
    // characters.
    SCOPED_TRACE(row.arguments.join(' ').left(80).toStdString());
    const Finished run = Render(row.arguments);
    EXPECT_EQ(run.status, row.status) << run.err.left(300).toStdString();
    // The limit is in bytes of UTF-8, as written to standard error, and not in characters.
    EXPECT_LE(run.err.toUtf8().size(), 700) << run.err.left(300).toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(row.says))) << run.err.toStdString();
  }
  EXPECT_EQ(Files(), QStringList({"huge.toml"}));
}

TEST_F(RenderCommandTest, JpegIsWrittenAtQuality90OrTheQualityGiven) {
  const settings::SettingsTexts texts = settings::SettingsTexts::StartUp();
  settings::SettingsTexts small = texts;
  settings::SetByKey(small, "size", "48");
  const WindowResult window = AsTheWindowDoes(small);
  const std::string settingsText = settings::WriteSettingsFile(small);
  // The quality stands after the first -o and before the second, to show that its place on the
  // command line does not matter.
  ASSERT_EQ(Render({"--set", "size=48", "-q", "-o", "first.jpg", "--jpeg-quality", "100", "-o", "best.jpeg"}).status, 0);
  EXPECT_TRUE(Bytes("first.jpg") == EncodePicture(window.picture, FileFormat::Jpeg, settingsText, 100));
  EXPECT_TRUE(Bytes("best.jpeg") == Bytes("first.jpg"));  // the option is for every output
  ASSERT_EQ(Render({"--set", "size=48", "-q", "-o", "default.jpg"}).status, 0);
  // Encoding with an explicit 90 pins the default; a comparison that left the quality out would
  // follow any change to it.
  EXPECT_TRUE(Bytes("default.jpg") == EncodePicture(window.picture, FileFormat::Jpeg, settingsText, 90));
  ASSERT_EQ(Render({"--set", "size=48", "-q", "--jpeg-quality", "1", "-o", "worst.jpg"}).status, 0);
  EXPECT_TRUE(Bytes("worst.jpg") == EncodePicture(window.picture, FileFormat::Jpeg, settingsText, 1));

  // The values just outside the range at both ends, then forms that a lenient parser might take: a
  // plus sign, a fraction, a word, an empty text and a leading blank. "+50" and " 90" are refused
  // although their numbers lie within 1 to 100.
  for (const char* bad : {"0", "101", "1000", "-5", "+50", "9.5", "ninety", "", " 90"}) {
    SCOPED_TRACE(bad);
    const Finished run = Render({"--jpeg-quality", QString::fromUtf8(bad), "-o", "bad.jpg"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("--jpeg-quality takes a whole number from 1 to 100")) << run.err.toStdString();
  }
  EXPECT_FALSE(QFile::exists(Path("bad.jpg")));
}

// Status 3 stands for a failure to write. The path is quoted as it was given, relative and not
// resolved, and -q keeps the log of the render off standard output.
TEST_F(RenderCommandTest, AFileThatCannotBeWrittenIsExitStatusThree) {
  const Finished run = Render({"--set", "size=8", "-q", "-o", "no/such/folder/x.png"});
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(run.err.startsWith("ripplesmith-render: Cannot create file \"no/such/folder/x.png\"")) << run.err.toStdString();
  EXPECT_EQ(run.out, "");
}

TEST_F(RenderCommandTest, SettingsTravelThroughFilesPicturesAndLogBlocksUnchanged) {
  // Settings written, read back, carried in a picture and read back from it, byte for byte.
  const Finished written = Render({"--set", "wave1.wavelength= 2.5 ", "--set", "wave2.center_x=$1F", "--set",
                              "wave2.amplitude=1e-", "--set", "adjust_screen=true", "--write-settings", "s.toml"});
  ASSERT_EQ(written.status, 0) << written.err.toStdString();
  EXPECT_EQ(written.out, "");  // nothing rendered, nothing logged
  for (const char* picture : {"p.png", "p.jpg", "p.gif", "p.tif"}) {
    SCOPED_TRACE(picture);
    // --set overrides the size from s.toml to keep the picture small, and the picture then carries
    // 16.
    ASSERT_EQ(Render({"-s", "s.toml", "--set", "size=16", "-q", "-o", picture}).status, 0);
    // Setting the size back to 512, the start-up value that s.toml holds, undoes the override, so
    // the rest can be compared byte for byte. "-" sends the settings to standard output.
    const Finished back = Render({"-s", picture, "--set", "size=512", "--write-settings", "-"});
    ASSERT_EQ(back.status, 0) << back.err.toStdString();
    EXPECT_EQ(back.out.toUtf8(), Bytes("s.toml"));
  }

  // The log a run prints, kept in a text file among other text, gives the same log again.
  const Finished first = Render({"-s", "s.toml", "--set", "size=16", "--set", "gain=0.000012345678901234567", "-o", "a.png"});
  ASSERT_EQ(first.status, 0) << first.err.toStdString();
  WriteFile("notes.txt", "my notes\n" + first.out.toUtf8() + "more notes\n");
  // No size is given here: it has to come from the log block, or the second log would differ.
  const Finished second = Render({"-s", "notes.txt", "-o", "b.png"});
  ASSERT_EQ(second.status, 0) << second.err.toStdString();
  EXPECT_EQ(second.out, first.out);
}

TEST_F(RenderCommandTest, RainTravelsThroughFilesAndPicturesAndRainOffChangesNoByte) {
  // "$20" is hexadecimal for 32. The settings file must keep the text as typed, while the log
  // shows the number.
  const Finished written = Render({"--set", "rain.drops=$20", "--set", "rain.seed=-1", "--set", "rain.life= 1",
                                   "--set", "rain.variation=0", "--write-settings", "rain.toml"});
  ASSERT_EQ(written.status, 0) << written.err.toStdString();
  EXPECT_TRUE(Bytes("rain.toml").contains("\n[rain]\ndrops = \"$20\"\nseed = \"-1\"\n"));
  ASSERT_EQ(Render({"-s", "rain.toml", "--set", "size=24", "-q", "-o", "r.png"}).status, 0);
  const Finished back = Render({"-s", "r.png", "--set", "size=512", "--write-settings", "-"});
  EXPECT_EQ(back.out.toUtf8(), Bytes("rain.toml"));
  // The log's rain lines read back to the same log.
  const Finished logged = Render({"-s", "rain.toml", "--set", "size=24", "-o", "a.png"});
  ASSERT_EQ(logged.status, 0) << logged.err.toStdString();
  EXPECT_TRUE(logged.out.contains("<<<Rain>>>\nDrops : 32\nSeed : -1\n"));
  WriteFile("log.txt", logged.out.toUtf8());
  // Read from the log, the drops are now the text 32 and no longer "$20". The two pictures
  // therefore carry different settings, and the pixels are compared instead of the files.
  EXPECT_EQ(Render({"-s", "log.txt", "-o", "b.png"}).out, logged.out);
  // The same pixels (the settings each carries are the texts each was given).
  EXPECT_EQ(QImage(Path("a.png")), QImage(Path("b.png")));

  // No drops: the log, the picture and the settings are byte for byte those of a run that never named the
  // rain, whatever its other texts hold.
  const QStringList dry = {"--set", "rain.drops=0", "--set", "rain.radius=abc", "--set", "rain.life=7",
                           "--set", "rain.seed=", "--set", "size=24"};
  // The list is copied before the outputs are appended, since << changes the list it is used on.
  const Finished withDry = Render(QStringList(dry) << "-o" << "dry.png" << "--write-settings" << "dry.toml");
  const Finished without = Render({"--set", "size=24", "-o", "plain.png", "--write-settings", "plain.toml"});
  ASSERT_EQ(withDry.status, 0) << withDry.err.toStdString();
  EXPECT_EQ(withDry.out, without.out);
  EXPECT_EQ(Bytes("dry.png"), Bytes("plain.png"));
  EXPECT_EQ(Bytes("dry.toml"), Bytes("plain.toml"));
}

TEST_F(RenderCommandTest, RainOutOfRangeIsRefusedWithItsRangeAndNothingIsWritten) {
  // As every message: "." appended unless it ends in a character that sorts before it, as ")" does.
  const struct {
    // The first row is one above the largest number allowed. The last breaks a rule between
    // settings: each radius is valid alone, but the largest ring, 30 × 1.3 = 39, passes half of a
    // tile 64 wide. The 0.3 is the start-up variation, which the row does not set.
    QStringList arguments;
    const char* err;
  } rows[] = {
      {{"--set", "rain.drops=1000001"}, "Rain Drops (rain.drops): '1000001' is out of range (allowed: 0 to 1000000)"},
      {{"--set", "rain.drops=3", "--set", "rain.life=0"}, "Rain Life (rain.life): '0' is out of range (allowed: above 0, at most 1)"},
      {{"--set", "rain.drops=3", "--set", "rain.rings=x"},
       "Rain Rings (rain.rings): 'x' is not a valid integer value (allowed: 1 to 1000)"},
      {{"--set", "rain.drops=3", "--set", "tile=true", "--set", "size=64", "--set", "rain.radius=30"},
       "Rain Radius (rain.radius): with Tile on, radius \u00D7 (1 + variation) must be at most half the texture size, "
       "and 30 \u00D7 (1 + 0.3) = 39 is more than 64 / 2 = 32."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.err);
    // Two kinds of output are asked for, a picture and a RAW file, and neither may appear.
    const Finished run = Render(QStringList(row.arguments) << "-o" << "x.png" << "-o" << "x.r16");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.toStdString(), "ripplesmith-render: " + std::string(row.err) + "\n");
    EXPECT_TRUE(Files().isEmpty()) << Files().join(' ').toStdString();
  }
}

TEST_F(RenderCommandTest, TheDecimalSeparatorIsTheLocalesOrTheOneGiven) {
  // The separator given applies both ways: "0,25" is accepted as an amplitude, and the log prints
  // its numbers with a comma.
  const Finished comma = Render({"--decimal-separator", ",", "--set", "size=4", "--set", "wave1.amplitude=0,25", "-o", "c.png"});
  ASSERT_EQ(comma.status, 0) << comma.err.toStdString();
  EXPECT_TRUE(comma.out.contains("Amplitude  : 0,25\n"));
  EXPECT_TRUE(comma.out.contains("Peak  : 0,"));
  // Without the option the C locale's point holds, so the same text is an error in a setting, with
  // status 1.
  const Finished point = Render({"--set", "size=4", "--set", "wave1.amplitude=0,25", "-o", "p.png"});
  EXPECT_EQ(point.status, 1);
  EXPECT_EQ(point.err, "ripplesmith-render: Wave1 Amplitude (wave1.amplitude): '0,25' is not a valid floating point value.\n");
}

TEST_F(RenderCommandTest, HelpListsEveryKeyAndVersionIsTheProgramsVersion) {
  const Finished help = Render({"--help"});
  EXPECT_EQ(help.status, 0);
  // The keys come from the settings code itself, so a key added there but left out of the help
  // fails here.
  for (const std::string& key : settings::SettingsKeys())
    EXPECT_TRUE(help.out.contains(QString::fromStdString(key))) << key;
  for (const char* option : {"--settings", "--set", "--write-settings", "-q", "-o", "--decimal-separator", "Examples"})
    EXPECT_TRUE(help.out.contains(QString::fromUtf8(option))) << option;
  const Finished version = Render({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "ripplesmith-render " RIPPLESMITH_VERSION "\n");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuringMemory = false;  // the sanitizer's own bookkeeping would be counted
#else
// A constant, instead of an #if around the test, keeps the test compiled in both builds and lets
// the sanitizer build report it as skipped.
constexpr bool kMeasuringMemory = true;
#endif

TEST_F(RenderCommandTest, A16KDrawAndSaveNeedLittleMoreMemoryThanThePicture) {
  if (!kMeasuringMemory) GTEST_SKIP() << "memory is not measured in a sanitizer build";
  // The picture is 16384^2 bytes, 256 MiB; writing it streams it in blocks instead of building copies.
  const Finished run = Render({"--set", "size=16384", "-q", "-o", "big.png", "-o", "big.tif"});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  rusage usage{};
  // RUSAGE_CHILDREN reports on child processes that have ended and been waited for, as Render
  // does. Its ru_maxrss is that of the largest child so far, not a sum, so the small runs of
  // earlier tests do not add to it.
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  // Linux gives ru_maxrss in KiB.
  const double peakBytes = static_cast<double>(usage.ru_maxrss) * 1024;
  const double pictureBytes = 16384.0 * 16384.0;
  // The bound is 1.5 × 268.4 + 100, about 503 MB. A second full copy of the picture would take
  // 536.9 MB for the two alone and fail.
  EXPECT_LT(peakBytes, 1.5 * pictureBytes + 100e6) << "peak resident memory " << peakBytes / 1e6 << " MB";
  std::printf("peak resident memory of a 16384 x 16384 render written as PNG and TIFF: %.0f MB\n", peakBytes / 1e6);
}

}  // namespace

TEST_F(RenderCommandTest, ExamplesOpenByNameFromAnyFolder) {
  // The folder holds no examples/: they come with the program. A file of the name, where there is one, wins.
  const Finished byName = Render({"-s", "pond", "--write-settings", "a.toml"});
  ASSERT_EQ(byName.status, 0) << byName.err.toStdString();
  const Finished byPath = Render({"-s", "examples/pond.toml", "--write-settings", "b.toml"});
  ASSERT_EQ(byPath.status, 0) << byPath.err.toStdString();
  EXPECT_EQ(Bytes("a.toml"), Bytes("b.toml"));
  // Shows that the equal files hold real settings and are not both empty.
  EXPECT_TRUE(Bytes("a.toml").contains("[wave4]")) << Bytes("a.toml").toStdString();
  // From here a file called pond stands in the working folder; its size of 16 tells it from the
  // example.
  WriteFile("pond", "size = \"16\"\n");
  const Finished shadowed = Render({"-s", "pond", "--write-settings", "c.toml"});
  ASSERT_EQ(shadowed.status, 0) << shadowed.err.toStdString();
  EXPECT_TRUE(Bytes("c.toml").contains("size = \"16\"")) << Bytes("c.toml").toStdString();

  const Finished unknown = Render({"-s", "hail", "-o", "x.png"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(unknown.err.startsWith("ripplesmith-render: Cannot open file \"hail\"")) << unknown.err.toStdString();
  // The message lists the examples by name, so adding or renaming one means changing this text.
  EXPECT_TRUE(unknown.err.contains("(nor is it an example: drizzle, pond, rain, storm, water-tile)")) << unknown.err.toStdString();
}

TEST_F(RenderCommandTest, ALoopThatStrobesIsMadeWithAWarning) {
  // Rings that reach 12 × 1.3 pixels in a quarter of 16 frames move 3.9 pixels a frame, against a wavelength of 6.
  const QStringList rain = {"--set", "size=64", "--set", "wave1.amplitude=0", "--set", "rain.drops=30", "--set",
                            "rain.radius=12", "--set", "frames=16", "-q"};
  // The warning leaves the status at 0 and the file written, and -q does not silence it. The
  // figures follow from the settings: 12 × 1.3 = 15.6 pixels over 0.25 × 16 = 4 frames is 3.9 a
  // frame, above half the wavelength, 3.
  const Finished strobing = Render(QStringList(rain) << "-o" << "loop.gif");
  ASSERT_EQ(strobing.status, 0) << strobing.err.toStdString();
  EXPECT_EQ(strobing.err,
            "ripplesmith-render: warning: Rain rings move 3.9 pixels a frame (the largest radius, 15.6, over life 0.25 "
            "\u00D7 16 frames), half their wavelength (3) or more: played back, they stand still or run backwards. Give "
            "more frames or a longer life.\n");
  EXPECT_EQ(Files(), QStringList({"loop.gif"}));
  // With 32 frames the life lasts 8 of them, so the rings move 15.6 / 8 = 1.95 pixels a frame,
  // below 3, and no warning is due.
  const Finished smooth = Render(QStringList(rain) << "--set" << "frames=32" << "-o" << "smooth.gif");
  ASSERT_EQ(smooth.status, 0);
  EXPECT_EQ(smooth.err, "");
  // A single frame is a still picture, so there is no motion to warn about.
  const Finished still = Render(QStringList(rain) << "--set" << "frames=1" << "-o" << "still.png");
  ASSERT_EQ(still.status, 0);
  EXPECT_EQ(still.err, "");
}

TEST_F(RenderCommandTest, ALoopThatCannotFitIsRefusedBeforeAFrameIsRendered) {
  // Settings can come from any picture found on disk: two billion frames would render for days first.
  const QStringList huge = {"--set", "size=4096", "--set", "frames=2147483647", "-q"};
  // The least size can be checked by hand. For RAW, 4096 × 4096 samples of 2 bytes are 33,554,432
  // bytes a frame, or 72.1 PB in all. For PNG, the samples deflated 1032 to 1 take about 16,257
  // bytes a frame, or 34.9 TB, and the chunks bring it to 35.
  const struct {
    const char* output;
    const char* least;
  } rows[] = {
      // Every frame of an animated PNG is at least its chunks and its samples deflated 1032 to 1.
      {"loop.png", "need at least 35 TB (35025"},
      // A GIF's codes are 9 bits or more, each at most 4096 samples.
      {"loop.gif", "need at least 8.84 TB (8839"},
      // RAW files hold their samples as they are.
      {"f_#.r16", "need at least 72.1 PB (72057"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.output);
    // Had rendering begun, the run would outlast the 100 seconds Render waits. Status 3 is the one
    // for outputs that cannot be written.
    const Finished run = Render(QStringList(huge) << "-o" << row.output);
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("ripplesmith-render: The loop's 2147483647 frames ") + row.least))
        << run.err.toStdString();
    // The free space differs between machines, so only the words after it are checked.
    EXPECT_TRUE(run.err.contains(" free; nothing was written.")) << run.err.toStdString();
    EXPECT_TRUE(Files().isEmpty()) << Files().join(' ').toStdString();
  }
}

TEST_F(RenderCommandTest, TheRippleMapAndItsShaderForRealTimeEngines) {
  const QStringList rain = {"--set", "size=40", "--set", "tile=true", "--set", "wave1.amplitude=0", "--set",
                            "rain.drops=30", "--set", "rain.radius=6", "--set", "frames=8"};
  // Without --depth each name takes its format's: 8 bits for the .png, float for the .exr.
  const Finished written = Render(QStringList(rain) << "--ripple-map" << "-o" << "map.png" << "-o" << "map.exr");
  ASSERT_EQ(written.status, 0) << written.err.toStdString();
  // The log ends in a newline, so the last field is empty and the one before it, -2, is the last
  // line.
  EXPECT_TRUE(written.out.section(QLatin1Char('\n'), -2, -2).startsWith("Peak  : ")) << written.out.toStdString();
  EXPECT_EQ(Files(), QStringList({"map.exr", "map.png"}));  // one picture each, whatever the frames

  const Finished shader = Render(QStringList(rain) << "--shader" << "hlsl");
  ASSERT_EQ(shader.status, 0) << shader.err.toStdString();
  EXPECT_TRUE(shader.out.startsWith("// Ripplesmith: the ripple map's rain, played in HLSL")) << shader.out.toStdString();
  // The largest radius, 6 × 1.3 = 7.8, written into the shader as a constant.
  EXPECT_TRUE(shader.out.contains("static const float RIPPLESMITH_RMAX = 7.8;"));
  EXPECT_FALSE(shader.out.contains("<<< Settings >>>"));  // the code alone, to be piped into a file

  const struct {
    // Each row is added to the same rain settings, which the two runs above accepted, so the
    // refusal is due to the row's own options.
    QStringList arguments;
    const char* says;
  } refused[] = {
      {{"--shader", "metal"}, "--shader takes glsl, hlsl or godot, not \"metal\""},
      {{"--shader", "glsl", "-o", "x.png"}, "--shader prints the shader alone"},
      {{"--ripple-map", "-o", "m.tif"}, "\"m.tif\" cannot hold a ripple map"},
      {{"--ripple-map", "--depth", "float", "-o", "m.png"}, "cannot hold a ripple map at --depth float"},
      {{"--ripple-map", "--flipbook", "-o", "m.png"}, "leave out --flipbook"},
      {{"--ripple-map", "--normal-map", "opengl", "-o", "m.png"}, "leave out --normal-map"},
      {{"--ripple-map"}, "--ripple-map needs -o OUTPUT"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.arguments.join(' ').toStdString());
    const Finished run = Render(QStringList(rain) << row.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(row.says))) << run.err.toStdString();
    // The two maps from the first run are still there; a refused run must add nothing to them.
    EXPECT_EQ(Files(), QStringList({"map.exr", "map.png"}));
  }
}
