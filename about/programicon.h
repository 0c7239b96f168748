// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own icon (a metronome), in every size a desktop asks for. Decodes eight
// pictures: a window sets it once its first frame is on screen.
QIcon metriloIcon();

// The icon's picture of one of its drawn sizes (16, 22, 24, 32, 48, 64, 128 or 256 pixels);
// a null pixmap for any other size.
QPixmap metriloIconPixmap(int size);
