#include "app/locale_separator.h"

#include "picture/decimal_separator.h"

void LocaleSeparator::Reread() { text_ = SystemDecimalSeparator().toStdString(); }
