// SPDX-License-Identifier: MIT
// The real click sound with its fallback counted: the beeps and the notice are recorded instead
// of sounded and shown. For tests that link the platform layer.
#pragma once

#include "platform/clicksound.h"

#include <QStringList>

class CountingFallbackSound : public ClickSound
{
public:
    int beeps = 0;
    QStringList notices;

protected:
    void fallbackBeep() override { ++beeps; }
    void fallbackNotice(const QString &text) override { notices << text; }
};
