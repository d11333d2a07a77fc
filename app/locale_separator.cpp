/*
 * Stores the system's decimal separator as a std::string, replacing the previous one.
 */
#include "app/locale_separator.h"

#include "files/decimal_separator.h"

void LocaleSeparator::Reread() { text_ = SystemDecimalSeparator().toStdString(); }
