/*
 * Copies texts and check states between the window's controls and a SettingsTexts. Bind walks the
 * table of setting fields and pairs each control with a pointer to its place in the texts; reading
 * and showing then run over the same pairs in opposite directions, so a new table entry is served
 * by both.
 */
#include "app/field_texts.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QWidget>

#include "controls/EditHex.h"
#include "settings/setting_fields.h"

namespace {

// A missing control, or one of another class than asked for, throws with its name, so the callers
// can use the pointer without a null check.
template <class Control>
Control* Find(const QWidget& window, const std::string& name) {
  auto* control = window.findChild<Control*>(QString::fromStdString(name));
  if (!control) throw std::logic_error("the window has no control " + name);
  return control;
}

// The fields and check boxes with the texts that belong in them, in the window's order: the wave pages,
// the texture's own, the rain's.
struct Bindings {
  std::vector<std::pair<TEditHex*, std::string*>> fields;
  std::vector<std::pair<QCheckBox*, bool*>> checks;
};

// The pairs point into `texts`, which must stay alive and in place for as long as they are used.
Bindings Bind(const QWidget& window, settings::SettingsTexts& texts) {
  Bindings b;
  for (const settings::FieldGroup group :
       {settings::FieldGroup::Wave, settings::FieldGroup::Texture, settings::FieldGroup::Rain}) {
    for (const settings::SettingField& field : settings::SettingFields()) {
      if (field.group != group) continue;
      // An input is either a text or a check state: a null text pointer means that the field is a
      // check box.
      const auto input = settings::InputOf(texts, field);
      if (input.text) b.fields.emplace_back(Find<TEditHex>(window, field.control), input.text);
      else b.checks.emplace_back(Find<QCheckBox>(window, field.control), input.check);
    }
  }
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
  // Bind needs texts it may point into for writing, so it gets a copy and the caller's stay const.
  settings::SettingsTexts copy = texts;
  const Bindings b = Bind(window, copy);  // finds every control before the first one changes
  for (const auto& [field, text] : b.fields) field->setEditText(QString::fromStdString(*text));
  for (const auto& [box, checked] : b.checks) box->setChecked(*checked);
}
