// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>

class QStyle;
class QWidget;

// The look the fixed layouts of the windows were measured with: the dialog face and the
// widget style. Every place and size is given in pixels for "MS Sans Serif" at 11 px under
// the Fusion style, so the windows set both themselves instead of taking the desktop's.
class WindowLook
{
public:
    // The dialog font. Wine's "MS Sans Serif" holds only bitmap strikes: it is used where one
    // layout pixel is one screen pixel at 96 dpi. At any other scale, or where the face is
    // missing, Liberation Sans (the scalable face with Arial's metrics) stands in, at the size
    // that sets the texts in the widths the bitmap face takes.
    static QFont dialogFont(bool underline = false);
    // True when the bitmap face is drawn: it is installed and the screen is unscaled.
    static bool usesBitmapFace();
    // True while no screen scales the layout (device pixel ratio 1) and the font resolution
    // is 96 dpi.
    static bool isUnscaled();
    // Tests: draw with the scalable face even where the bitmap one would do.
    static void setScalableFaceForced(bool forced);

    // The stand-in's pixel size for the 11 px dialog font.
    static constexpr int kScalablePixelSize = 10;

    // The style the layouts were measured with (Fusion), one object for the whole program.
    static QStyle *style();
    // Gives `window` and every widget in it, now and later (lists' pop-ups, menus), the style
    // of style(), whatever the desktop sets.
    static void pinStyle(QWidget *window);

private:
    static void registerBitmapFace();
};
