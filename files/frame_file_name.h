#pragma once

#include <QString>

// The files of a numbered sequence are named by one pattern: the last run of "#" in the file's own name
// (after the last "/"; a "#" in a folder's name is an ordinary character) stands for the frame number,
// zero-padded to the run's length. A number wider than the run is written whole, so no two frames ever
// share a name: "ripple_##.png" names frame 7 "ripple_07.png" and frame 123 "ripple_123.png".

// Whether `pattern` has a run of "#" in its file name.
bool HasFrameNumberRun(const QString& pattern);

// The name of frame `frame` (≥ 0); `pattern` unchanged when it has no run of "#".
QString FrameFileName(const QString& pattern, int frame);

// The pattern a numbered sequence is written under: `name` itself when its file name has a run of "#",
// else "_####" put before the extension of the file name ("ripple.tif" gives "ripple_####.tif",
// "out.d/ripple" gives "out.d/ripple_####": a dot in a folder's name starts no extension).
QString SequencePattern(const QString& name);
