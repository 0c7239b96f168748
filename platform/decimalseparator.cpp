// SPDX-License-Identifier: MIT
#include "platform/decimalseparator.h"

#include <QLocale>

// Asks Qt for the system locale's decimal point and puts a full stop in place of an empty answer.
QString systemDecimalSeparator()
{
    const QString separator = QLocale::system().decimalPoint();
    return separator.isEmpty() ? QStringLiteral(".") : separator;
}
