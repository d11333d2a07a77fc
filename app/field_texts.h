#pragma once

#include "settings/settings_texts.h"

class QWidget;

// The texts and check states of the window's fields, as settings files and the command line hold them.
// `window` is the main window; its fields are found by their control names.
settings::SettingsTexts ReadFieldTexts(const QWidget& window);

// Puts `texts` into the fields, as typed texts (nothing is converted or checked here: a later Clear or
// Draw converts them with the usual errors). Every field changes or none does.
void ShowFieldTexts(QWidget& window, const settings::SettingsTexts& texts);
