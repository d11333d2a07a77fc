// Export... in the window: the last completed Draw's height field, at full precision, in the kind chosen.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/command_errors.h"
#include "app/export_dialog.h"
#include "heightfield/normal_map.h"
#include "heightfield/render_reference.h"
#include "picture/settings_files.h"
#include "tests/app/window_fixture.h"

namespace {

class ExportCommandTest : public WindowTest {
 protected:
  // Exports with Ctrl+E from a field, choosing `kind` and `path` in the dialog (and the strength, if given).
  std::vector<ShownBox> ExportWithShortcut(const QString& filterStart, const QString& path, const QString& strength = {}) {
    OnNextModal<ExportDialog>(
        [=](ExportDialog* dialog) {
          for (const QString& filter : dialog->nameFilters())
            if (filter.startsWith(filterStart)) dialog->selectNameFilter(filter);
          if (!strength.isEmpty()) dialog->Strength->setText(strength);
          dialog->selectFile(path);
          if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QFileInfo(path).fileName());
          static_cast<QDialog*>(dialog)->accept();
        },
        "the export dialog");
    ActivateWindow();
    MessageBoxWatcher watcher;
    Field("WaveLength1")->setFocus();
    QTest::keySequence(Field("WaveLength1"), QKeySequence(Qt::CTRL | Qt::Key_E));
    QApplication::processEvents();
    return watcher.boxes;
  }

  QTemporaryDir folder;
};

TEST_F(ExportCommandTest, TheExportDialogListsTheKinds) {
  EXPECT_EQ(form->ExportDialog1->nameFilters(),
            QStringList({"16-bit PNG (*.png)", "16-bit TIFF (*.tif *.tiff)", "16-bit RAW (*.r16)",
                         "Float TIFF (*.tif *.tiff)", "OpenEXR (*.exr)", "Normal map, OpenGL (*.png)",
                         "Normal map, DirectX (*.png)"}));
}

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
  ASSERT_TRUE(Click("BitBtn2").empty());
  ASSERT_TRUE(Click("BitBtn1").empty());  // after a Clear
  EXPECT_EQ(exportNow().size(), 1u);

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
  const heightfield::WaveSettings drawn = form->settings();
  const QStringList logged = MemoLines();
  Type("Amplitude1", "0.1");  // not drawn: not exported

  const QString path = folder.filePath("heights");
  ASSERT_TRUE(ExportWithShortcut("16-bit PNG", path).empty());
  EXPECT_EQ(MemoLines(), logged);  // an export logs nothing
  const QImage image(path + ".png");
  ASSERT_EQ(image.format(), QImage::Format_Grayscale16);
  heightfield::HeightMap<std::uint16_t> expected;
  struct : heightfield::SettingsLog {
    void AppendLine(std::string_view) override {}
  } log;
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
  struct : heightfield::SettingsLog {
    void AppendLine(std::string_view) override {}
  } log;
  heightfield::RenderHeightsDoubleReference(form->settings(), heights, log, ".");
  const QImage image = QImage(path).convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(image.size(), QSize(16, 16));
  std::vector<std::uint8_t> row(16 * 3);
  for (int y = 0; y < 16; ++y) {
    heightfield::NormalMapRow(heights, y, 2.5, heightfield::NormalConvention::DirectX, row.data());
    for (int i = 0; i < 16 * 3; ++i) ASSERT_NEAR(image.constScanLine(y)[i], row[static_cast<std::size_t>(i)], 1);
  }

  // A strength that is not a number is refused, and nothing is written.
  const QString other = folder.filePath("other.png");
  const std::vector<ShownBox> boxes = ExportWithShortcut("Normal map, OpenGL", other, "steep");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "'steep' is not a valid floating point value.");
  EXPECT_FALSE(QFile::exists(other));
}

}  // namespace
