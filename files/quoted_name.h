#pragma once

#include <string>

#include <QString>

#include "work/quoted.h"

// work::Quoted for the file names and texts that come as Qt's text, in UTF-8 as every message is.
inline std::string Quoted(const QString& name) { return work::Quoted(name.toStdString()); }
