#pragma once

#include <QStringList>

// ripplesmith-render: the window's settings, log, render and picture files without a display. Writes the
// log to standard output and errors to standard error; returns the exit status: 0 done, 1 a conversion
// error or an arithmetic fault (no output file created or touched), 2 a bad command line or settings
// source, 3 a file that could not be written (an existing one keeps its old content).
int RunRenderCommand(const QStringList& arguments);
