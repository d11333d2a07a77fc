/*
 * Reads and fills the window's controls, all together as SettingsTexts or singly by name. Single
 * controls are looked up on each call, so a missing one throws when it is used.
 */
#include "app/window_fields.h"

#include <stdexcept>
#include <string>

#include <QCheckBox>
#include <QWidget>

#include "app/field_texts.h"
#include "app/locale_separator.h"
#include "controls/EditHex.h"

namespace {

template <class Control>
Control* Find(const QWidget& window, std::string_view name, const char* what) {
  // The search covers all descendants, so controls on tab pages are found too; a matching name on
  // another type of control gives null.
  auto* control = window.findChild<Control*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  if (!control) throw std::logic_error("the window has no " + std::string(what) + " " + std::string(name));
  return control;
}

}  // namespace

settings::SettingsTexts WindowFields::Texts() const { return ReadFieldTexts(window_); }

void WindowFields::Show(const settings::SettingsTexts& texts) { ShowFieldTexts(window_, texts); }

void WindowFields::ShowCentre(int wave, int x, int y) {
  // Control names count waves from 1: wave 0 fills CenterX1 and CenterY1.
  const std::string n = std::to_string(wave + 1);
  Find<TEditHex>(window_, "CenterX" + n, "field")->setEditText(QString::number(x));
  Find<TEditHex>(window_, "CenterY" + n, "field")->setEditText(QString::number(y));
}

std::string WindowFields::FieldText(std::string_view name) const {
  return Find<const TEditHex>(window_, name, "field")->editText().toStdString();
}

bool WindowFields::IsChecked(std::string_view name) const {
  return Find<const QCheckBox>(window_, name, "check box")->isChecked();
}

std::string WindowFields::DecimalSeparator() const { return separator_.Text(); }
