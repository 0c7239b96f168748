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

// True when the font database holds `family` itself. Unlike QFontDatabase::hasFamily, this
// does not run the name through fontconfig's substitution rules first.
bool isInstalled(const QString &family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

} // namespace

bool WindowLook::registerBitmapFace()
{
    // Asked once: the answer does not change while the program runs.
    static const bool available = [] {
        const QString face = QString::fromLatin1(kBitmapFace);
        if (isInstalled(face))
            return true;
        // The face comes with Wine's font package, whose folder fontconfig does not search.
        for (const char *path : { "/usr/share/wine/fonts/ms_sans_serif.ttf",
                 "/usr/share/fonts/truetype/wine/ms_sans_serif.ttf" }) {
            const QString file = QString::fromLatin1(path);
            if (!QFile::exists(file))
                continue;
            const int id = QFontDatabase::addApplicationFont(file);
            if (id >= 0)
                return QFontDatabase::applicationFontFamilies(id).contains(
                    face, Qt::CaseInsensitive);
        }
        return false;
    }();
    return available;
}

QString WindowLook::arialFace()
{
    static const QString face = [] {
        const QString arial = QStringLiteral("Arial");
        if (isInstalled(arial))
            return arial;
        const QString twin = QString::fromLatin1(kScalableFace);
        return isInstalled(twin) ? twin : arial;
    }();
    return face;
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
    return registerBitmapFace();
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
        // Where the application already draws with Fusion (the usual case without a desktop
        // style of its own), that object is the one: the widgets need no second style and no
        // change of style each. Should the application's style be replaced while the program
        // runs, the pointer clears and the next window gets a Fusion of its own.
        QStyle *application = QApplication::style();
        if (application
            && application->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0) {
            style = application;
        } else {
            style = QStyleFactory::create(QStringLiteral("Fusion"));
            style->setParent(qApp);
        }
    }
    return style;
}

void WindowLook::pinStyle(QWidget *window)
{
    if (window)
        stylePinner()->pin(window);
}

WindowLook::DefaultFontScope::DefaultFontScope(const QFont &font)
    : m_saved(QGuiApplication::font())
{
    // QGuiApplication's, not QApplication's: that one would also drop the desktop's fonts for
    // widget classes and send every widget a font change.
    QGuiApplication::setFont(font);
}

WindowLook::DefaultFontScope::~DefaultFontScope()
{
    QGuiApplication::setFont(m_saved);
}
