#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "heightfield/gray_picture.h"
#include "heightfield/progress.h"
#include "heightfield/settings_io.h"
#include "heightfield/step_progress.h"
#include "heightfield/wave_settings.h"
#include "picture/height_export.h"
#include "picture/output_plan.h"

// The outputs of a still picture (one frame): rendered once, as Draw renders the 8-bit picture or as
// Export renders the heights of the plan's depth, then written to each output by the writers Save and
// Export use, so that every door into the program writes the same bytes for the same settings.
class StillOutputs {
 public:
  explicit StillOutputs(const OutputPlan& plan) : plan_(plan) {}

  // Renders `settings`: Render's contract (peak line, faults, progress, cancel, ResourceError).
  void Render(const heightfield::WaveSettings& settings, heightfield::SettingsLog& log,
              std::string_view decimalSeparator, const heightfield::ProgressObserver* observer = nullptr);

  // Writes output `index` of the plan, named `fileName`, atomically, with `settingsText` inside where its
  // format has room. Throws PictureFileError, heightfield::Cancelled.
  void Save(std::size_t index, const QString& fileName, std::string_view settingsText, int jpegQuality,
            const heightfield::ProgressObserver* observer = nullptr) const;

 private:
  OutputPlan plan_;
  heightfield::GrayPicture picture_;
  ExportHeights heights_;
};

// The steps of rendering and then writing `outputs` as `plan` says, for one progress bar over them all:
// "Rendering", then "Writing <name>" for each.
std::vector<heightfield::StepProgress::Step> OutputSteps(const QStringList& outputs, const OutputPlan& plan);
