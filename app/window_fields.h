#pragma once

#include <string>
#include <string_view>

#include "heightfield/settings_log.h"
#include "settings/settings_source.h"
#include "settings/settings_texts.h"

class QWidget;
class LocaleSeparator;

// The window's fields and check boxes as the commands and the preview use them: read as the core's source
// of settings (settings::ReadSettings), read and filled as texts (settings files, the log's blocks), and
// a wave's centre put in from the preview. The controls are found by their names in `window`; numbers are
// read with the locale's separator, which the window keeps up to date.
class WindowFields : public settings::SettingsSource {
 public:
  WindowFields(QWidget& window, const LocaleSeparator& separator) : window_(window), separator_(separator) {}

  // The texts and check states as they are now.
  settings::SettingsTexts Texts() const;
  // Puts `texts` into every field and check box, or into none (see ShowFieldTexts).
  void Show(const settings::SettingsTexts& texts);
  // Wave `wave` (from 0) centred at texture pixel (x, y).
  void ShowCentre(int wave, int x, int y);

  std::string FieldText(std::string_view name) const override;
  bool IsChecked(std::string_view name) const override;
  std::string DecimalSeparator() const override;

 private:
  QWidget& window_;
  const LocaleSeparator& separator_;
};
