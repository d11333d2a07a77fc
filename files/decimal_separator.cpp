/*
 * Asks the system locale afresh on each call and stores nothing.
 */
#include "files/decimal_separator.h"

#include <QLocale>

QString SystemDecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  return point.isEmpty() ? QStringLiteral(".") : point;
}
