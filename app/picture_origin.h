#pragma once

#include <optional>
#include <string>

#include "heightfield/wave_settings.h"
#include "settings/settings_texts.h"

// What the picture of "Image1" was drawn from: the state the picture commands leave behind for Save and
// the exports. Clear and Draw change it; nothing else does.
class PictureOrigin {
 public:
  // A Draw that ran to its end: the settings it rendered and the field texts they were read from.
  struct CompletedDraw {
    heightfield::WaveSettings settings;
    settings::SettingsTexts texts;
  };

  // The picture is plain gray: it carries no settings and there is nothing to export.
  void Cleared();
  // A Draw stopped part-way, by a fault or Cancel: the pixels it set came from `texts`, so a saved picture
  // still carries them, but a part-drawn picture is nothing to export.
  void DrawStopped(const settings::SettingsTexts& texts);
  void DrawCompleted(const heightfield::WaveSettings& settings, const settings::SettingsTexts& texts);

  // The settings file a saved picture carries inside it; empty while the picture comes from no Draw.
  std::string SettingsFileText() const;
  // The last Draw that completed, while the picture still shows it; nothing at start, after a Clear and
  // after a Draw that stopped.
  const std::optional<CompletedDraw>& LastCompletedDraw() const { return completed_; }

 private:
  std::optional<settings::SettingsTexts> drawnFrom_;
  std::optional<CompletedDraw> completed_;
};
