/*
 * Renders files and shader code from the last completed Draw. The commands with a dialog first
 * check that such a Draw exists, ask for a name, and pass the answers to their "As" halves, which
 * also work without the dialog. Each half copies the Draw, settles the file name and converts the
 * typed numbers before any work starts, so a bad input throws before a file is touched. The file
 * work then runs in a progress task, where a Cancel arrives as work::Cancelled and ends the
 * command quietly, while other exceptions travel on to the caller.
 */
#include "app/export_commands.h"

#include <cmath>
#include <string>
#include <vector>

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

#include "app/animation_dialog.h"
#include "app/export_dialog.h"
#include "app/file_dialogs.h"
#include "app/locale_separator.h"
#include "app/picture_origin.h"
#include "app/progress_steps.h"
#include "app/progress_task.h"
#include "app/screen_jpeg_density.h"
#include "files/frame_file_name.h"
#include "files/step_weights.h"
#include "heightfield/settings_log.h"
#include "numbers/float_text.h"
#include "picture/picture_file_error.h"
#include "settings/settings_file.h"
#include "work/progress.h"

namespace {

using CompletedDraw = PictureOrigin::CompletedDraw;

// The last completed Draw, or `refusal` when the picture comes from none. A copy: the work runs while the
// window goes on handling events.
CompletedDraw LastDraw(const PictureOrigin& origin, const char* refusal) {
  // The reference is to the optional held by the origin, so it must be tested before it is
  // dereferenced. Returning by value cuts the tie, and a later Draw or Clear cannot change what a
  // running export reads.
  const std::optional<CompletedDraw>& drawn = origin.LastCompletedDraw();
  if (!drawn) throw PictureFileError(refusal);
  return *drawn;
}

const char* const kNothingToExport = "There is nothing to export: the picture does not come from a completed Draw";
const char* const kNothingToAnimate =
    "There is nothing to animate: the picture does not come from a completed Draw";
const char* const kNoShader = "There is no shader to copy: the picture does not come from a completed Draw";

}  // namespace

// Both dialogs are children of the window, which deletes them, so the plain pointers are not owned
// here. The window, origin and separator are held by reference and must outlive this object.
ExportCommands::ExportCommands(QWidget& window, const PictureOrigin& origin, const LocaleSeparator& separator)
    : window_(window), origin_(origin), separator_(separator), exportDialog_(new ExportDialog(&window)),
      animationDialog_(new AnimationDialog(&window)) {}

void ExportCommands::Export() {
  // Checked before the dialog opens, so that nobody picks a name for an export that cannot happen.
  // ExportAs checks again because it can be called directly.
  if (!origin_.LastCompletedDraw()) throw PictureFileError(kNothingToExport);
  const std::optional<QString> chosen = ChooseFile(*exportDialog_);
  if (!chosen) return;
  // The ripple map must be asked for first: while one is chosen, SelectedKind falls back to the
  // first height export and would not show that the choice was something else.
  if (const std::optional<RippleMapFile> map = exportDialog_->SelectedMapFile()) ExportRippleMapAs(*chosen, *map);
  else ExportAs(*chosen, exportDialog_->SelectedKind(), exportDialog_->StrengthText());
}

void ExportCommands::ExportAs(const QString& typedName, FileFormat selected, const QString& strengthText) {
  const CompletedDraw drawn = LastDraw(origin_, kNothingToExport);
  // Never a file whose name and content disagree: the kind follows the name, or the name is refused.
  const ExportTarget target = ResolveExportTarget(typedName, selected);
  const QString& fileName = target.fileName;
  const FileFormat kind = target.kind;
  // The text is parsed only when the resolved kind is a normal map, so an unreadable strength
  // cannot stop a 16-bit or float export. The test uses the resolved kind, not the selected one,
  // since the name may have changed it.
  const double strength = DepthOf(kind) == ExportDepth::Normals ? ReadStrength(strengthText) : 1.0;
  const std::string settingsText = settings::WriteSettingsFile(drawn.texts);
  // Taken as a string of its own before the work starts: the window keeps handling events
  // meanwhile, and a locale change makes it reread the separator.
  const std::string separator = separator_.Text();
  try {
    // The steps are listed in the order they run, and Begin takes the index into this list: 0
    // renders the heights, 1 writes them. Adding or moving a step means changing those indexes
    // too.
    RunWithProgress(&window_, QStringLiteral("Exporting"),
                    {RenderingStep(DepthOf(kind)), WritingStep(fileName, WriteWeight(kind))},
                    [&](work::StepProgress& steps) {
                      // The Draw logged its peak already; an export adds nothing to the log.
                      heightfield::BufferedLog unlogged;
                      ExportHeights heights;
                      heights.Render(drawn.settings, DepthOf(kind), unlogged, separator, &steps.Begin(0));
                      heights.Save(kind, strength, fileName, settingsText, &steps.Begin(1));
                    });
  } catch (const work::Cancelled&) {
    // The target is as it was, and no temporary file is left: nothing to tell.
  }
}

void ExportCommands::ExportRippleMapAs(const QString& typedName, RippleMapFile file) {
  const CompletedDraw drawn = LastDraw(origin_, kNothingToExport);
  const QString fileName = RippleMapExportName(typedName, file);
  const std::string settingsText = settings::WriteSettingsFile(drawn.texts);
  try {
    // One step is enough here, because SaveRippleMap both computes and writes the map, so its
    // weight of 1.0 is the whole bar.
    RunWithProgress(&window_, QStringLiteral("Exporting"), {WritingStep(fileName, 1.0)},
                    [&](work::StepProgress& steps) {
                      SaveRippleMap(drawn.settings, file, fileName, settingsText, &steps.Begin(0));
                    });
  } catch (const work::Cancelled&) {
    // The target is as it was, and no temporary file is left: nothing to tell.
  }
}

void ExportCommands::RenderAnimation() {
  if (!origin_.LastCompletedDraw()) throw PictureFileError(kNothingToAnimate);
  const std::optional<QString> chosen = ChooseFile(*animationDialog_);
  if (!chosen) return;
  RenderAnimationAs(*chosen, animationDialog_->SelectedForm(), animationDialog_->SelectedKind(),
                    animationDialog_->FramesPerSecondText(), animationDialog_->StrengthText());
}

void ExportCommands::RenderAnimationAs(const QString& typedName, LoopForm form, std::optional<FileFormat> kind,
                                       const QString& framesPerSecondText, const QString& strengthText) {
  const CompletedDraw drawn = LastDraw(origin_, kNothingToAnimate);
  // The frame number's place is settled before the extension is looked at, so the checks below see
  // the final pattern. With no kind chosen, a flipbook typed as "loop" has an empty suffix and
  // becomes "loop.png", while "loop.gif" stays as it is.
  QString fileName = form == LoopForm::Sequence ? SequencePattern(typedName) : typedName;
  if (kind) {
    const ExportTarget target = ResolveExportTarget(fileName, *kind);
    fileName = target.fileName;
    kind = target.kind;
  } else if (QFileInfo(fileName).suffix().isEmpty()) {
    fileName += QStringLiteral(".png");
  }
  LoopOptions options;
  options.jpegDensity = ScreenJpegDensity();
  options.normalStrength = kind && DepthOf(*kind) == ExportDepth::Normals ? ReadStrength(strengthText) : 1.0;
  // The frame rate is parsed just for an animated file. For a sequence or a flipbook the field is
  // disabled in the dialog, its text is ignored and the option keeps its default.
  if (form == LoopForm::Animated)
    options.framesPerSecond =
        static_cast<double>(numbers::ParseExtended(framesPerSecondText.toStdString(), separator_.Text()));
  const std::string settingsText = settings::WriteSettingsFile(drawn.texts);
  const std::string separator = separator_.Text();
  // WriteLoop takes a list of outputs; the window asks for a single one, so one progress step
  // covers rendering and writing together.
  const std::vector<LoopOutput> outputs = {LoopOutput{fileName, kind, form}};
  try {
    RunWithProgress(&window_, QStringLiteral("Rendering animation"),
                    {{"Rendering " + QFileInfo(fileName).fileName().toStdString() + "\u2026", 1.0}},
                    [&](work::StepProgress& steps) {
                      // The Draw logged its peak already; the animation adds nothing to the log.
                      heightfield::BufferedLog unlogged;
                      WriteLoop(drawn.settings, settingsText, outputs, options, unlogged, separator, &steps.Begin(0));
                    });
  } catch (const work::Cancelled&) {
    // Files finished before the Cancel stay; the one being written is left as it was.
  }
}

void ExportCommands::CopyShader(heightfield::ShaderLanguage language) {
  const CompletedDraw drawn = LastDraw(origin_, kNoShader);
  // The code is made in full before the clipboard is touched, so if generating it throws, the
  // clipboard keeps its earlier content.
  const std::string code = heightfield::RippleShader(drawn.settings, language);
  QGuiApplication::clipboard()->setText(QString::fromStdString(code));
}

double ExportCommands::ReadStrength(const QString& strengthText) const {
  // Read as the window reads its numbers: the locale's decimal separator.
  const auto strength = static_cast<double>(numbers::ParseExtended(strengthText.toStdString(), separator_.Text()));
  // Checked after the conversion to double: a number beyond its range, about 1.8e308, becomes
  // infinite there and is refused instead of reaching the normal map.
  if (!std::isfinite(strength))
    throw PictureFileError("The normal map strength '" + strengthText.toStdString() + "' is too large");
  return strength;
}
