#pragma once

#include <QString>
#include <QStringList>

#include "app/file_dialogs.h"

// The save dialog's file types as description|pattern pairs, patterns separated by ";". The first entry,
// selected by default, covers all seven extensions the program writes.
QString SavePictureFilter();

// Qt spells a file type as "description (pattern pattern ...)"; each pair becomes one such filter whose
// pattern list the dialog hides, so it shows exactly the description.
QStringList QtNameFilters(const QString& filter);

// The dialog of Save: Qt's caption for saving, the file types above showing their descriptions alone, the
// first selected, and "jpg" added to a name typed without a suffix.
FileDialogSetup SavePictureDialogSetup();
