#include "app/field_texts.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QWidget>

#include "controls/EditHex.h"

namespace {

template <class Control>
Control* Find(const QWidget& window, const std::string& name) {
  auto* control = window.findChild<Control*>(QString::fromStdString(name));
  if (!control) throw std::logic_error("the window has no control " + name);
  return control;
}

// The fields and check boxes with the texts that belong in them, in the window's order.
struct Bindings {
  std::vector<std::pair<TEditHex*, std::string*>> fields;
  std::vector<std::pair<QCheckBox*, bool*>> checks;
};

Bindings Bind(const QWidget& window, settings::SettingsTexts& texts) {
  Bindings b;
  for (int i = 0; i < heightfield::kWaveCount; ++i) {
    const std::string n = std::to_string(i + 1);
    settings::WaveTexts& wave = texts.waves[static_cast<std::size_t>(i)];
    b.fields.emplace_back(Find<TEditHex>(window, "CenterX" + n), &wave.centerX);
    b.fields.emplace_back(Find<TEditHex>(window, "CenterY" + n), &wave.centerY);
    b.fields.emplace_back(Find<TEditHex>(window, "WaveLength" + n), &wave.waveLength);
    b.fields.emplace_back(Find<TEditHex>(window, "Amplitude" + n), &wave.amplitude);
    b.checks.emplace_back(Find<QCheckBox>(window, "Polarity" + n), &wave.polarity);
    b.fields.emplace_back(Find<TEditHex>(window, "Cycles" + n), &wave.cycles);
  }
  b.fields.emplace_back(Find<TEditHex>(window, "TextureSize1"), &texts.size);
  b.fields.emplace_back(Find<TEditHex>(window, "TotalGain1"), &texts.gain);
  b.checks.emplace_back(Find<QCheckBox>(window, "Normalize1"), &texts.normalize);
  b.checks.emplace_back(Find<QCheckBox>(window, "AdjustScreen1"), &texts.adjustScreen);
  b.checks.emplace_back(Find<QCheckBox>(window, "Tile1"), &texts.tile);
  b.fields.emplace_back(Find<TEditHex>(window, "Frames1"), &texts.frames);
  settings::RainTexts& rain = texts.rain;
  b.fields.emplace_back(Find<TEditHex>(window, "RainDrops1"), &rain.drops);
  b.fields.emplace_back(Find<TEditHex>(window, "RainSeed1"), &rain.seed);
  b.fields.emplace_back(Find<TEditHex>(window, "RainRadius1"), &rain.radius);
  b.fields.emplace_back(Find<TEditHex>(window, "RainWaveLength1"), &rain.waveLength);
  b.fields.emplace_back(Find<TEditHex>(window, "RainRings1"), &rain.rings);
  b.fields.emplace_back(Find<TEditHex>(window, "RainLife1"), &rain.life);
  b.fields.emplace_back(Find<TEditHex>(window, "RainAmplitude1"), &rain.amplitude);
  b.fields.emplace_back(Find<TEditHex>(window, "RainVariation1"), &rain.variation);
  b.checks.emplace_back(Find<QCheckBox>(window, "RainOverlap1"), &rain.overlap);
  return b;
}

}  // namespace

settings::SettingsTexts ReadFieldTexts(const QWidget& window) {
  settings::SettingsTexts texts;
  const Bindings b = Bind(window, texts);
  for (const auto& [field, text] : b.fields) *text = field->editText().toStdString();
  for (const auto& [box, checked] : b.checks) *checked = box->isChecked();
  return texts;
}

void ShowFieldTexts(QWidget& window, const settings::SettingsTexts& texts) {
  settings::SettingsTexts copy = texts;
  const Bindings b = Bind(window, copy);  // finds every control before the first one changes
  for (const auto& [field, text] : b.fields) field->setEditText(QString::fromStdString(*text));
  for (const auto& [box, checked] : b.checks) box->setChecked(*checked);
}
