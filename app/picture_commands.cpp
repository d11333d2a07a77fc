#include "app/picture_commands.h"

#include <string>
#include <utility>

#include <QFileDialog>
#include <QPlainTextEdit>

#include "app/file_dialogs.h"
#include "app/image_view.h"
#include "app/memo_log.h"
#include "app/picture_origin.h"
#include "app/progress_steps.h"
#include "app/progress_task.h"
#include "app/save_dialog.h"
#include "app/screen_jpeg_density.h"
#include "app/window_fields.h"
#include "files/picture_files.h"
#include "files/step_weights.h"
#include "heightfield/render.h"
#include "picture/picture_file.h"
#include "settings/read_settings.h"
#include "work/progress.h"
#include "work/resource_error.h"

namespace {

// Runs its action when the scope ends, also by an exception.
template <class Action>
class AtScopeExit {
 public:
  explicit AtScopeExit(Action action) : action_(std::move(action)) {}
  ~AtScopeExit() { action_(); }
  AtScopeExit(const AtScopeExit&) = delete;
  AtScopeExit& operator=(const AtScopeExit&) = delete;

 private:
  Action action_;
};

}  // namespace

PictureCommands::PictureCommands(QWidget& window, ImageView& image, QPlainTextEdit& log, const WindowFields& fields,
                                 PictureOrigin& origin)
    : window_(window), image_(image), log_(log), fields_(fields), origin_(origin),
      saveDialog_(new QFileDialog(&window)) {
  SetUpFileDialog(*saveDialog_, SavePictureDialogSetup());
}

void PictureCommands::ReadSettings() {
  MemoLog log(&log_);
  settings::ReadSettings(settings_, fields_, log);
}

void PictureCommands::Clear() {
  // The first Clear gives the image a picture of its own size; later ones paint over whatever it holds.
  origin_.Cleared();
  image_.OwnSizePictureIfNone().Fill(128);
  image_.update();
  ReadSettings();
}

void PictureCommands::Draw() {
  const settings::SettingsTexts texts = fields_.Texts();
  ReadSettings();
  heightfield::GrayPicture& picture = image_.EmptyPictureIfNone();
  // The picture changes on the render's thread: meanwhile the view shows what it showed, and the peak line
  // waits in a buffer. Both come out when the render ends, however it ends, before any error box.
  image_.Freeze();
  // Adjust Screen takes effect here, not when the box is ticked.
  image_.setStretch(settings_.xAdjust);
  heightfield::BufferedLog peakLine;
  const AtScopeExit showResult([&] {
    MemoLog log(&log_);
    for (const std::string& line : peakLine.lines) log.AppendLine(line);
    image_.Thaw();
  });
  const std::string separator = fields_.DecimalSeparator();
  try {
    RunWithProgress(&window_, QStringLiteral("Drawing"), {RenderingStep(std::nullopt)},
                    [&](work::StepProgress& steps) {
                      heightfield::Render(settings_, picture, peakLine, separator, &steps.Begin(0));
                    });
  } catch (const work::ResourceError&) {
    throw;  // the picture was left as it was, and so are the settings it carries
  } catch (const work::Cancelled&) {
    // Left as a fault at the first pixel leaves it, without an error box: the user asked for it.
    origin_.DrawStopped(texts);
    return;
  } catch (...) {
    origin_.DrawStopped(texts);  // what was drawn before the fault came from these settings
    throw;
  }
  origin_.DrawCompleted(settings_, texts);
}

void PictureCommands::Save() {
  const std::optional<QString> chosen = ChooseFile(*saveDialog_, lastSaveName_);
  if (!chosen) return;
  lastSaveName_ = *chosen;
  SaveAs(lastSaveName_);
}

void PictureCommands::SaveAs(const QString& fileName) {
  // With no picture at all, the image gets an empty one, which it keeps.
  const heightfield::GrayPicture& picture = image_.EmptyPictureIfNone();
  const std::string settingsText = origin_.SettingsFileText();
  const JpegDensity jpegDensity = ScreenJpegDensity();
  try {
    RunWithProgress(&window_, QStringLiteral("Saving"),
                    {WritingStep(fileName, WriteWeight(FormatForFileName(fileName)))},
                    [&](work::StepProgress& steps) {
                      SavePicture(picture, fileName, settingsText, &steps.Begin(0), kJpegQuality, jpegDensity);
                    });
  } catch (const work::Cancelled&) {
    // The target is as it was, and no temporary file is left: nothing to tell.
  }
}
