// SPDX-License-Identifier: MIT
#include "platform/windowlook.h"

#include <QApplication>
#include <QChildEvent>
#include <QFile>
#include <QFontDatabase>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace {

const char kBitmapFace[] = "MS Sans Serif";
const char kScalableFace[] = "Liberation Sans";
constexpr int kBitmapPixelSize = 11;

bool &scalableFaceForced()
{
    static bool forced = false;
    return forced;
}

// Keeps the pinned style on every widget that appears later inside a pinned window.
class StylePinner : public QObject
{
public:
    using QObject::QObject;

    void pin(QWidget *widget)
    {
        QStyle *style = WindowLook::style();
        if (widget->style() != style)
            widget->setStyle(style);
        widget->installEventFilter(this);
        for (QObject *child : widget->children()) {
            if (child->isWidgetType())
                pin(static_cast<QWidget *>(child));
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A child made after the window (a list's pop-up, a tool tip's owner) is pinned once
        // it is complete, when Qt polishes it.
        if (event->type() == QEvent::ChildPolished) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child && child->isWidgetType())
                pin(static_cast<QWidget *>(child));
        }
        return QObject::eventFilter(watched, event);
    }
};

StylePinner *stylePinner()
{
    static QPointer<StylePinner> pinner;
    if (!pinner)
        pinner = new StylePinner(qApp);
    return pinner;
}

} // namespace

void WindowLook::registerBitmapFace()
{
    // The face comes with Wine's font package, whose folder fontconfig does not search.
    static bool done = false;
    if (done)
        return;
    done = true;
    if (QFontDatabase::hasFamily(QString::fromLatin1(kBitmapFace)))
        return;
    for (const char *path : { "/usr/share/wine/fonts/ms_sans_serif.ttf",
             "/usr/share/fonts/truetype/wine/ms_sans_serif.ttf" }) {
        const QString file = QString::fromLatin1(path);
        if (QFile::exists(file) && QFontDatabase::addApplicationFont(file) >= 0)
            return;
    }
}

bool WindowLook::isUnscaled()
{
    if (qApp && qApp->devicePixelRatio() != 1.0)
        return false;
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->devicePixelRatio() != 1.0 || screen->logicalDotsPerInchY() != 96.0)
            return false;
    }
    return true;
}

bool WindowLook::usesBitmapFace()
{
    if (scalableFaceForced() || !isUnscaled())
        return false;
    registerBitmapFace();
    return QFontDatabase::hasFamily(QString::fromLatin1(kBitmapFace));
}

void WindowLook::setScalableFaceForced(bool forced)
{
    scalableFaceForced() = forced;
}

QFont WindowLook::dialogFont(bool underline)
{
    QFont font;
    if (usesBitmapFace()) {
        font = QFont(QString::fromLatin1(kBitmapFace));
        font.setPixelSize(kBitmapPixelSize);
    } else {
        // Pixel sizes are layout pixels: the text grows with the screen's scale, while its
        // widths stay those the layout was measured with.
        font = QFont(QString::fromLatin1(kScalableFace));
        font.setPixelSize(kScalablePixelSize);
    }
    font.setUnderline(underline);
    return font;
}

QStyle *WindowLook::style()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = QStyleFactory::create(QStringLiteral("Fusion"));
        style->setParent(qApp);
    }
    return style;
}

void WindowLook::pinStyle(QWidget *window)
{
    if (window)
        stylePinner()->pin(window);
}
