// Long Draws and Saves run off the GUI thread behind a progress dialog with Cancel.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "app/progress_task.h"
#include "tests/app/window_fixture.h"

namespace {

class LongWorkTest : public WindowTest {
 protected:
  // The dialog shows at once, so the test need not wait for work to take "a moment".
  void SetUp() override {
    SetProgressDialogDelay(0);
    WindowTest::SetUp();
  }
  void TearDown() override {
    SetProgressDialogDelay(400);
    WindowTest::TearDown();
  }

  // Presses Cancel on the next progress dialog, as a user does, noting what it showed.
  void CancelNextProgress(QString* title, QString* label) {
    OnNextModal<QProgressDialog>(
        [title, label](QProgressDialog* dialog) {
          *title = dialog->windowTitle();
          *label = dialog->labelText();
          auto* cancel = dialog->findChild<QPushButton*>();
          if (!cancel) {
            ADD_FAILURE() << "the progress dialog has no Cancel button";
            return;
          }
          QTest::mouseClick(cancel, Qt::LeftButton);
        },
        "the progress dialog");
  }

  QTemporaryDir folder;
};

TEST_F(LongWorkTest, CancellingADrawLeavesThePictureGrayWithThePeakLineAndNoErrorBox) {
  // Wavelengths this small are rendered the plain extended way, some seconds for this size.
  Type("WaveLength1", "1e-5");
  Type("TextureSize1", "2048");
  QString title, label;
  CancelNextProgress(&title, &label);
  EXPECT_TRUE(Click("BitBtn2").empty());
  EXPECT_EQ(title, "Drawing");
  EXPECT_EQ(label, QString::fromUtf8("Rendering\u2026"));
  const auto& picture = Image()->picture();
  ASSERT_EQ(picture.width(), 2048);
  ASSERT_EQ(picture.height(), 2048);
  for (std::size_t i = 0; i < picture.size(); ++i) ASSERT_EQ(picture.data()[i], 127) << "byte " << i;
  const QStringList lines = MemoLines();
  ASSERT_EQ(lines.size(), 33);
  EXPECT_EQ(lines.back(), "Peak  : 0.291178385416667");

  // The window carries on.
  Type("WaveLength1", "10");
  Type("TextureSize1", "16");
  EXPECT_TRUE(Click("BitBtn2").empty());
  EXPECT_EQ(Image()->picture().at(0, 0), 99);
}

TEST_F(LongWorkTest, CancellingASaveLeavesTheTargetAsItWasAndNoTemporaryFile) {
  Type("TextureSize1", "8192");
  ASSERT_TRUE(Click("BitBtn2").empty());
  const QString path = folder.filePath("kept.gif");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("an earlier picture");
  }
  QString title, label;
  CancelNextProgress(&title, &label);
  MessageBoxWatcher watcher;
  form->SavePictureAs(path);
  EXPECT_TRUE(watcher.boxes.empty());
  EXPECT_EQ(title, "Saving");
  EXPECT_EQ(label, QString::fromUtf8("Writing kept.gif\u2026"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "an earlier picture");
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"kept.gif"}));
  EXPECT_EQ(Image()->picture().at(0, 0), 99);
}

TEST_F(LongWorkTest, AnExportShowsOneBarThatOnlyMovesForwardAndNamesEachStep) {
  Type("TextureSize1", "2048");
  ASSERT_TRUE(Click("BitBtn2").empty());
  // What the dialog shows, looked at as often as the event loop lets a watcher look.
  std::vector<std::pair<QString, int>> seen;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&seen] {
    auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    if (seen.empty() || seen.back() != std::pair(dialog->labelText(), dialog->value()))
      seen.emplace_back(dialog->labelText(), dialog->value());
  });
  watch.start(0);
  MessageBoxWatcher watcher;
  form->ExportAs(folder.filePath("h.tif"), FileFormat::Tiff16, QStringLiteral("1"));
  watch.stop();
  EXPECT_TRUE(watcher.boxes.empty());
  ASSERT_TRUE(QFile::exists(folder.filePath("h.tif")));
  ASSERT_FALSE(seen.empty()) << "the progress dialog never showed";
  const QString rendering = QString::fromUtf8("Rendering\u2026"), writing = QString::fromUtf8("Writing h.tif\u2026");
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i].first.toStdString() + " " + std::to_string(seen[i].second));
    EXPECT_TRUE(seen[i].first == rendering || seen[i].first == writing);
    if (i == 0) continue;
    EXPECT_GE(seen[i].second, seen[i - 1].second) << "the bar went back";
    EXPECT_FALSE(seen[i].first == rendering && seen[i - 1].first == writing) << "the steps went back";
  }
}

}  // namespace
