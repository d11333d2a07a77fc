/*
 * Keeps two records in step: the texts behind the pixels and the completed Draw. Whenever
 * completed_ is set, drawnFrom_ is set too, from the same texts.
 */
#include "app/picture_origin.h"

#include "settings/settings_file.h"

void PictureOrigin::Cleared() {
  drawnFrom_.reset();
  completed_.reset();
}

void PictureOrigin::DrawStopped(const settings::SettingsTexts& texts) {
  drawnFrom_ = texts;
  completed_.reset();
}

void PictureOrigin::DrawCompleted(const heightfield::WaveSettings& settings, const settings::SettingsTexts& texts) {
  drawnFrom_ = texts;
  completed_ = CompletedDraw{settings, texts};
}

std::string PictureOrigin::SettingsFileText() const {
  return drawnFrom_ ? settings::WriteSettingsFile(*drawnFrom_) : std::string();
}
