#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "files/height_export.h"
#include "files/output_plan.h"
#include "heightfield/gray_picture.h"
#include "heightfield/settings_log.h"
#include "heightfield/wave_settings.h"
#include "work/progress.h"
#include "work/step_progress.h"

// The outputs of a still picture (one frame): rendered once, as Draw renders the 8-bit picture or as
// Export renders the heights of the plan's depth, then written to each output by the writers Save and
// Export use, so that every door into the program writes the same bytes for the same settings.
class StillOutputs {
 public:
  explicit StillOutputs(const OutputPlan& plan) : plan_(plan) {}

  // Renders `settings`: Render's contract (peak line, faults, progress, cancel, ResourceError).
  void Render(const heightfield::WaveSettings& settings, heightfield::SettingsLog& log,
              std::string_view decimalSeparator, const work::ProgressObserver* observer = nullptr);

  // Writes output `index` of the plan, named `fileName`, atomically, with `settingsText` inside where its
  // format has room. Throws PictureFileError, work::Cancelled.
  void Save(std::size_t index, const QString& fileName, std::string_view settingsText, int jpegQuality,
            const work::ProgressObserver* observer = nullptr) const;

 private:
  OutputPlan plan_;
  heightfield::GrayPicture picture_;
  ExportHeights heights_;
};

// The steps of rendering and then writing `outputs` as `plan` says, for one progress bar over them all:
// "Rendering", then "Writing <name>" for each.
std::vector<work::StepProgress::Step> OutputSteps(const QStringList& outputs, const OutputPlan& plan);
