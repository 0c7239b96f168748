// SPDX-License-Identifier: MIT
#pragma once

// Everything the calculation core offers: tables, number text, the tempo, stretch,
// song and note formulas, the tap counter, the metronome's interval, the LED digits
// and the wave file reader. No Qt, no global state.

#include "core/clickpattern.h"
#include "core/clickschedule.h"
#include "core/leddigits.h"
#include "core/metronomerule.h"
#include "core/numbertext.h"
#include "core/tables.h"
#include "core/tapcounter.h"
#include "core/tempo.h"
#include "core/waveinfo.h"
