#pragma once

#include <QString>

// The decimal separator numbers are typed, read and logged with when the user gives none: the system
// locale's, "." when it has none. The window reads it at start and again on a change of regional settings;
// the command line once.
QString SystemDecimalSeparator();
