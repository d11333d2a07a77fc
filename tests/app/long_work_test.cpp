// Long Draws and Saves run off the GUI thread behind a progress dialog with Cancel.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>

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
  EXPECT_EQ(label, "Drawing 2048 x 2048 pixels");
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
  EXPECT_EQ(label, "Saving " + path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "an earlier picture");
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"kept.gif"}));
  EXPECT_EQ(Image()->picture().at(0, 0), 99);
}

}  // namespace
