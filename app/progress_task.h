#pragma once

#include <functional>
#include <vector>

#include <QString>

#include "work/step_progress.h"

class QWidget;

// Runs `work` on a thread of its own while the window goes on repainting, and returns when it is done.
// The work is made of `steps`, which it begins in order on the StepProgress it is given, handing each
// step's observer to that step's work. Once the work has run for a moment a modal progress dialog titled
// `title` shows the running step's label, one percentage over all the steps (it never goes back) and a
// Cancel button; until then user input to the application is held back, so nothing
// else starts meanwhile. Cancel asks the work to stop through the observer's CancelRequested.
// Rethrows, on the calling thread, whatever `work` throws: work::Cancelled when it stopped for Cancel.
void RunWithProgress(QWidget* parent, const QString& title, std::vector<work::StepProgress::Step> steps,
                     const std::function<void(work::StepProgress&)>& work);

// How long work runs before its progress dialog shows, in milliseconds; 400 unless set.
void SetProgressDialogDelay(int milliseconds);
