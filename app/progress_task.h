#pragma once

#include <functional>

#include <QString>

#include "heightfield/progress.h"

class QWidget;

// Runs `work` on a thread of its own while the window goes on repainting, and returns when it is done.
// Once the work has run for a moment a modal progress dialog titled `title` shows `label`, the percentage
// the work reports and a Cancel button; until then user input to the application is held back, so nothing
// else starts meanwhile. Cancel asks the work to stop through the observer's CancelRequested.
// Rethrows, on the calling thread, whatever `work` throws: heightfield::Cancelled when it stopped for Cancel.
void RunWithProgress(QWidget* parent, const QString& title, const QString& label,
                     const std::function<void(const heightfield::ProgressObserver&)>& work);

// How long work runs before its progress dialog shows, in milliseconds; 400 unless set.
void SetProgressDialogDelay(int milliseconds);
