// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>

// The program's own icon (a metronome), in every size a desktop asks for.
QIcon metriloIcon();
