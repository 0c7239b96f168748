// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The decimal separator of the user's regional settings (QLocale::system()), "." when the
// settings give none. Read afresh on every call, so a caller that re-reads it on
// QEvent::LocaleChange sees the new setting.
QString systemDecimalSeparator();
