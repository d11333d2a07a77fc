#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;

// The save dialog's file types as description|pattern pairs, patterns separated by ";". The first entry,
// selected by default, covers all seven extensions the program writes.
QString SavePictureFilter();

// Qt spells a file type as "description (pattern pattern ...)"; each pair becomes one such filter whose
// pattern list the dialog hides, so it shows exactly the description.
QStringList QtNameFilters(const QString& filter);

// Default suffix "jpg", a prompt before an existing file is replaced, no read-only option, resizable, the
// file types above with the first selected. Qt's own dialog, so it looks and behaves the same everywhere.
void ConfigureSavePictureDialog(QFileDialog& dialog);
