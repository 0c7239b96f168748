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
    // The face to ask for where "Arial" is meant: Arial where it is installed, otherwise its
    // metric twin Liberation Sans by name, otherwise "Arial" for fontconfig to substitute. The
    // face drawn is the one fontconfig gives for "Arial"; naming it spares the font database
    // a search through every installed face for a family it does not have.
    static QString arialFace();
    // Tests: draw with the scalable face even where the bitmap one would do.
    static void setScalableFaceForced(bool forced);

    // The stand-in's pixel size for the 11 px dialog font.
    static constexpr int kScalablePixelSize = 10;

    // The style the layouts were measured with (Fusion), one object for the whole program.
    static QStyle *style();
    // Gives `window` and every widget in it, now and later (lists' pop-ups, menus), the style
    // of style(), whatever the desktop sets.
    static void pinStyle(QWidget *window);

    // While it lives, the application's default font is `font`. A line edit lays out its first
    // text in the default font before it takes its own, so a window whose edits all draw in
    // the dialog face makes them under this and does not load the desktop's face for nothing.
    // Neither widgets nor the fonts the desktop gives widget classes are touched.
    class DefaultFontScope
    {
    public:
        explicit DefaultFontScope(const QFont &font);
        ~DefaultFontScope();
        DefaultFontScope(const DefaultFontScope &) = delete;
        DefaultFontScope &operator=(const DefaultFontScope &) = delete;

    private:
        QFont m_saved;
    };

private:
    // Makes the bitmap face known to the font database where it is installed; true when the
    // database has it.
    static bool registerBitmapFace();
};
