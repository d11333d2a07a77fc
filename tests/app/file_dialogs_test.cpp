// The window's file dialogs, all set up by one helper: what each shows and does with a typed name.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>

#include "tests/app/window_fixture.h"

namespace {

using FileDialogsTest = WindowTest;

// Walks a table of the expected dialogs, finds each among the form's children by its caption, and
// compares its mode, suffix, options and first file type.
TEST_F(FileDialogsTest, EachDialogKeepsItsCaptionModeSuffixAndFirstFileType) {
  const struct {
    const char* title;  // "Save As": Qt's own caption, which Save has always shown
    QFileDialog::AcceptMode mode;
    const char* suffix;  // Export's follows the kind selected, at first 16-bit PNG
    const char* firstType;
  } rows[] = {
      {"Save As", QFileDialog::AcceptSave, "jpg", "すべて (*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff)"},
      {"Open settings", QFileDialog::AcceptOpen, "",
       "Settings, logs and pictures (*.toml *.txt *.log *.png *.jpg *.jpeg *.gif *.tif *.tiff *.exr)"},
      {"Save settings", QFileDialog::AcceptSave, "toml", "Settings files (*.toml)"},
      {"Export", QFileDialog::AcceptSave, "png", "16-bit PNG (*.png)"},
      {"Render animation", QFileDialog::AcceptSave, "",
       "Pictures (*.png *.gif *.tif *.tiff *.jpg *.jpeg *.bmp *.r16 *.exr)"},
  };
  const QList<QFileDialog*> dialogs = form->findChildren<QFileDialog*>();
  // With the counts equal, a dialog added to the window without a row here fails the test.
  ASSERT_EQ(dialogs.size(), std::size(rows));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    // The children come in an order the table does not rely on, so captions must stay distinct.
    const auto found = std::find_if(dialogs.begin(), dialogs.end(),
                                    [&](QFileDialog* d) { return d->windowTitle() == QString::fromUtf8(row.title); });
    ASSERT_NE(found, dialogs.end());
    QFileDialog* dialog = *found;
    EXPECT_EQ(dialog->acceptMode(), row.mode);
    // Saving must accept a name that does not exist yet; opening must not.
    EXPECT_EQ(dialog->fileMode(), row.mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->defaultSuffix(), row.suffix);
    // Qt's own dialog is required: the type list looked up below and the name line other tests
    // fill in are its child widgets, which a native dialog would not offer.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_TRUE(dialog->isSizeGripEnabled());
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->currentIndex(), 0);
    EXPECT_EQ(types->currentText(), QString::fromUtf8(row.firstType));
  }
}

}  // namespace
