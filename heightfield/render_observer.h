#pragma once

#include "work/progress.h"

namespace heightfield {

// What a render promises the ProgressObserver that watches it from its worker threads.
//
// Progress: the render calls Progress one call at a time (never two at once), though from whichever of its
// threads finished the work, with donePixels strictly increasing from call to call; it reports about once
// per stripe of columns, not per pixel. A render that completes makes a last call with donePixels equal
// to totalPixels (none for a picture without pixels). A render that ends in a fault or a cancellation
// stops calling, short of the total.
//
// Cancel: CancelRequested is polled between stripes and between columns of the pixels evaluated the plain
// way; once it has answered true the render stops taking work, leaves the picture as a fault at its very
// first pixel would (sized, every pixel the background, the peak line logged) and throws RenderCancelled.
// A request that comes after the last poll no longer counts: the render completes normally.
//
// Both must be cheap and safe to call from any thread.
using RenderObserver = work::ProgressObserver;
using RenderCancelled = work::Cancelled;

}  // namespace heightfield
