/*
 * Finds the last run of "#" after the last slash and swaps it for a frame number, or adds such a
 * run to a name without one.
 */
#include "files/frame_file_name.h"

#include <QFileInfo>

namespace {

struct Run {
  qsizetype start = -1;
  qsizetype length = 0;
};

Run LastRun(const QString& pattern) {
  // Without a slash lastIndexOf gives -1, so the name starts at 0.
  const qsizetype nameStart = pattern.lastIndexOf(QLatin1Char('/')) + 1;
  Run run;
  for (qsizetype end = pattern.size(); end > nameStart; --end) {
    if (pattern[end - 1] != QLatin1Char('#')) continue;
    qsizetype start = end - 1;
    while (start > nameStart && pattern[start - 1] == QLatin1Char('#')) --start;
    run.start = start;
    run.length = end - start;
    break;
  }
  return run;
}

}  // namespace

bool HasFrameNumberRun(const QString& pattern) { return LastRun(pattern).start >= 0; }

QString FrameFileName(const QString& pattern, int frame) {
  const Run run = LastRun(pattern);
  if (run.start < 0) return pattern;
  QString name = pattern;
  // In "a#b_###.tif" the run has start 4 and length 3, so frame 12 gives "a#b_012.tif".
  return name.replace(run.start, run.length,
                      QString::number(frame).rightJustified(static_cast<int>(run.length), QLatin1Char('0')));
}

QString SequencePattern(const QString& name) {
  if (HasFrameNumberRun(name)) return name;
  const QString suffix = QFileInfo(name).suffix();
  // The extra 1 drops the dot: "ripple.tif" keeps 10 - 3 - 1 = 6 characters.
  const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
  return stem + QStringLiteral("_####") + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}
