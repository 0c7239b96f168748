// SPDX-License-Identifier: MIT
#include "about/aboutdlg.h"

#include "about/bxgradient.h"
#include "about/programicon.h"
#include "platform/handlerguard.h"
#include "platform/tfshversionlabel.h"
#include "platform/turllabel.h"
#include "platform/windowlook.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace {

// Builds and runs a fixed-size, frameless dialog whose child controls are made at construction or
// on first show. setVisible() makes sure the controls exist before the base class shows the box,
// so showEvent() can use OKBtn. The box paints its raised border in paintEvent(), while
// eventFilter() paints the panel's sunken frame and takes the panel's mouse events. Clicks on both
// surfaces go through trackClick(), which pairs press and release through m_pressedOn; a completed
// click ends in CloseForm().
constexpr QRgb kGradientBegin = qRgb(234, 64, 21);
constexpr QColor kYellow = QColor(255, 255, 0);
constexpr QColor kWhite = QColor(255, 255, 255);
constexpr QColor kSilver = QColor(192, 192, 192);
constexpr QColor kTeal = QColor(0, 128, 128);

QFont pixelFont(const QString &family, int pixelSize, bool bold = false, bool underline = false)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Changes a copy of the widget's own palette, so its other roles keep their colours.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
    // Over the button-face panel a label would otherwise take the button text role.
    widget->setForegroundRole(QPalette::WindowText);
}

// One 1-px bevel along the inside of `rect`: top and left edges in `topLeft`, bottom and right
// edges in `bottomRight`.
void drawBevel(
    QPainter &painter, const QRect &rect, const QColor &topLeft, const QColor &bottomRight)
{
    painter.setPen(topLeft);
    // Both lines stop one pixel short, leaving the bottom-left and top-right corners to the second
    // colour. For the 305 x 206 box they end at y = 204 and x = 303.
    painter.drawLine(rect.left(), rect.bottom() - 1, rect.left(), rect.top());
    painter.drawLine(rect.left(), rect.top(), rect.right() - 1, rect.top());
    painter.setPen(bottomRight);
    painter.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    painter.drawLine(rect.right(), rect.bottom(), rect.left(), rect.bottom());
}

// The link captions are fixed in place, but the desktop's font may be wider than the one the
// places were measured with: a caption that would be cut widens its label about the same centre.
void fitToText(QLabel *label)
{
    const int textWidth = QFontMetrics(label->font()).horizontalAdvance(label->text());
    if (textWidth <= label->width())
        return;
    const QRect place = label->geometry();
    // Half the missing width goes to each side. A 90 px caption in the 72 px label at x = 116
    // moves to 116 + (72 - 90) / 2 = 107, and the centre stays at 152.
    const int left = place.left() + (place.width() - textWidth) / 2;
    label->setGeometry(left, place.top(), textWidth, place.height());
}

QString webCaption(QString address)
{
    // At most one trailing slash is dropped, and only from the caption; setLink() gets the address
    // unchanged.
    if (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return QStringLiteral("http://") + address;
}

} // namespace

TAboutBox::TAboutBox(QWidget *parent, Controls controls)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Info"));
    // "MS Sans Serif" 11 px, or its scalable stand-in on a scaled screen.
    setFont(WindowLook::dialogFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    FormCreate();
    if (controls == Controls::Now)
        ensureControls();
}

void TAboutBox::ensureControls()
{
    // createControls() makes OKBtn last, so a non-null OKBtn means the whole set exists. Every
    // show comes through here, and this test keeps the controls from being made twice.
    if (OKBtn)
        return;
    createControls();
    // The 32-px picture; a high-density screen takes a larger one from the whole icon.
    const QIcon appIcon = QApplication::windowIcon();
    // With no application icon and a plain screen, one decoded picture is enough; metriloIcon()
    // would decode all eight sizes.
    if (appIcon.isNull() && qApp->devicePixelRatio() <= 1.0)
        ProgramIcon->setPixmap(metriloIconPixmap(32));
    else
        ProgramIcon->setPixmap((appIcon.isNull() ? metriloIcon() : appIcon).pixmap(QSize(32, 32)));
}

void TAboutBox::setVisible(bool visible)
{
    // Must come before the base call, because showing the box leads to showEvent(), which uses
    // OKBtn. Hiding a box that was never shown makes no controls.
    if (visible)
        ensureControls();
    QDialog::setVisible(visible);
}

void TAboutBox::createControls()
{
    // Each control gets a parent here, and Qt deletes children with their parent, so the box needs
    // no clean-up of its own.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 8, 289, 161);
    Panel1->setBackgroundRole(QPalette::Button);
    Panel1->setAutoFillBackground(true);
    Panel1->setFocusPolicy(Qt::NoFocus);
    Panel1->installEventFilter(this);

    // Panel1's children from bottom to top.
    BXGradient1 = new TBXGradient(Panel1);
    BXGradient1->setObjectName(QStringLiteral("BXGradient1"));
    // The 2 px inset leaves the panel's two 1 px bevels visible; the opaque gradient would
    // otherwise cover them. It ends up 285 x 157.
    BXGradient1->setGeometry(Panel1->rect().adjusted(2, 2, -2, -2));
    BXGradient1->setBeginColor(
        TColors::fromRgb(qRed(kGradientBegin), qGreen(kGradientBegin), qBlue(kGradientBegin)));
    BXGradient1->setEndColor(TColors::clNavy);
    BXGradient1->setFillDirection(TBXGradient::TFillDirection::fdTopToBottom);
    // 255 bands share 157 rows, so some have no height and renderGradient() skips those.
    BXGradient1->setSteps(255);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(136, 56, 32, 32);
    // A pixmap with more than 32 pixels a side is scaled into the label's fixed place.
    ProgramIcon->setScaledContents(true);
    ProgramIcon->installEventFilter(this);

    URLLabel1 = new TURLLabel(Panel1);
    URLLabel1->setObjectName(QStringLiteral("URLLabel1"));
    URLLabel1->setLinkType(TURLLabel::LinkType::ltWeb);
    URLLabel1->setLink(QStringLiteral(METRILO_WEB_ADDRESS));
    URLLabel1->setText(webCaption(QStringLiteral(METRILO_WEB_ADDRESS)));
    URLLabel1->setGeometry(99, 139, 107, 13);

    URLLabel2 = new TURLLabel(Panel1);
    URLLabel2->setObjectName(QStringLiteral("URLLabel2"));
    URLLabel2->setLinkType(TURLLabel::LinkType::ltMail);
    URLLabel2->setLink(QStringLiteral(METRILO_MAIL_ADDRESS));
    URLLabel2->setText(QStringLiteral(METRILO_MAIL_ADDRESS));
    URLLabel2->setAllowDown(true);
    URLLabel2->setGeometry(116, 123, 72, 13);

    // Runs after the captions and places are set, and sets the font before fitToText(), which
    // measures with all three.
    for (TURLLabel *link : { URLLabel1, URLLabel2 }) {
        link->setFont(WindowLook::dialogFont(true));
        setTextColor(link, kTeal);
        link->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        fitToText(link);
    }

    fshVersionLabel1 = new TfshVersionLabel(Panel1);
    fshVersionLabel1->setObjectName(QStringLiteral("fshVersionLabel1"));
    fshVersionLabel1->setVersionResource(TfshVersionLabel::VersionResource::vrFileDescription);
    fshVersionLabel1->setShowResource(false);
    fshVersionLabel1->setFont(pixelFont(QStringLiteral("Tahoma"), 15, true));
    setTextColor(fshVersionLabel1, kYellow);
    // The version labels start at 0 and are as wide as the panel, so centring their text centres
    // it on the panel.
    fshVersionLabel1->setGeometry(0, 8, 289, 25);

    VersionLabel = new TfshVersionLabel(Panel1);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    VersionLabel->setVersionResource(TfshVersionLabel::VersionResource::vrFileVersion);
    VersionLabel->setPrefix(QStringLiteral("v"));
    VersionLabel->setShowResource(true);
    VersionLabel->setFont(pixelFont(QStringLiteral("Tahoma"), 11));
    setTextColor(VersionLabel, kWhite);
    VersionLabel->setGeometry(0, 32, 289, 14);

    fshVersionLabel4 = new TfshVersionLabel(Panel1);
    fshVersionLabel4->setObjectName(QStringLiteral("fshVersionLabel4"));
    fshVersionLabel4->setVersionResource(TfshVersionLabel::VersionResource::vrLegalCopyright);
    fshVersionLabel4->setPrefix(QStringLiteral("©"));
    fshVersionLabel4->setShowResource(true);
    fshVersionLabel4->setFont(pixelFont(QStringLiteral("Tahoma"), 11));
    setTextColor(fshVersionLabel4, kSilver);
    fshVersionLabel4->setGeometry(0, 104, 289, 13);

    for (TfshVersionLabel *label : { fshVersionLabel1, VersionLabel, fshVersionLabel4 })
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(115, 176, 75, 25);
    // QDialog clicks the default button on Enter, which is why keyPressEvent() passes on the keys
    // it does not use up.
    OKBtn->setDefault(true);
    OKBtn->setFocusPolicy(Qt::StrongFocus);
    connect(OKBtn, &QPushButton::clicked, this, &TAboutBox::CloseForm);
    // The box opens on OK; Tab reaches the links from the top down and comes back to OK.
    QWidget::setTabOrder(OKBtn, URLLabel2);
    QWidget::setTabOrder(URLLabel2, URLLabel1);
    // The box's places were measured under one style, whatever the desktop sets.
    WindowLook::pinStyle(this);
}

void TAboutBox::FormCreate()
{
    // No title bar: the border is drawn by the box itself and the client area keeps its size.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The places in createControls() are absolute and rely on this size: 8 + 289 + 8 = 305 across.
    setFixedSize(kClientWidth, kClientHeight);
    update();
}

void TAboutBox::CloseForm()
{
    // OK, Esc and a click on the box all end here, so exec() returns Rejected for each of them.
    done(QDialog::Rejected);
}

void TAboutBox::FormKeyPress(QChar &key)
{
    if (key == QChar(27))
        CloseForm();
}

void TAboutBox::showEvent(QShowEvent *event)
{
    // Goes first because QDialog may place the box itself here; the move below then has the last
    // word.
    QDialog::showEvent(event);
    if (QScreen *where = screen()) {
        const QRect area = where->geometry();
        // Centres on the whole screen at every show. On a 1920 x 1080 screen at the origin, the
        // box lands at (807, 437).
        move(area.left() + (area.width() - width()) / 2,
            area.top() + (area.height() - height()) / 2);
    }
    // The box is reused, so focus could still be on a link from the last time.
    OKBtn->setFocus(Qt::ActiveWindowFocusReason);
}

void TAboutBox::paintEvent(QPaintEvent *)
{
    // A raised dialog border of 2 px in place of the title bar and frame of the desktop.
    QPainter painter(this);
    const QPalette &colors = palette();
    drawBevel(painter, rect(), colors.color(QPalette::Midlight), colors.color(QPalette::Shadow));
    drawBevel(painter, rect().adjusted(1, 1, -1, -1), colors.color(QPalette::Light),
        colors.color(QPalette::Dark));
}

void TAboutBox::keyPressEvent(QKeyEvent *event)
{
    HandlerGuard::run([&] {
        // A key without text, such as an arrow, gives a null character and goes straight to
        // QDialog.
        QChar key = event->text().isEmpty() ? QChar() : event->text().front();
        // Esc is taken by its key code, whatever text the event carries.
        if (event->key() == Qt::Key_Escape)
            key = QChar(27);
        if (!key.isNull()) {
            FormKeyPress(key);
            // The box is already closed here; QDialog would answer Esc by rejecting it a second
            // time.
            if (key == QChar(27) || !isVisible())
                return;
        }
        QDialog::keyPressEvent(event);
    });
}

void TAboutBox::mousePressEvent(QMouseEvent *event)
{
    // A press never completes a click, so the result is not needed. Double clicks arrive here too,
    // through QWidget's default handler.
    trackClick(this, event);
}

void TAboutBox::mouseReleaseEvent(QMouseEvent *event)
{
    HandlerGuard::run([&] {
        if (trackClick(this, event))
            CloseForm();
    });
}

bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ProgramIcon) {
        // The picture raises no events: a click on it does nothing.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // Accepting and returning true are both needed: otherwise Qt offers the event to
            // Panel1, where it would count as a click that closes the box.
            event->accept();
            return true;
        default:
            return false;
        }
    }
    if (watched == Panel1) {
        switch (event->type()) {
        // Qt has already filled the background, and the children paint later, on top of this
        // frame.
        case QEvent::Paint: {
            // Two lowered 1-px bevels make the panel's sunken frame.
            QPainter painter(Panel1);
            const QPalette &colors = Panel1->palette();
            const QColor shadow = colors.color(QPalette::Dark);
            const QColor highlight = colors.color(QPalette::Light);
            drawBevel(painter, Panel1->rect(), shadow, highlight);
            drawBevel(painter, Panel1->rect().adjusted(1, 1, -1, -1), shadow, highlight);
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            trackClick(Panel1, event);
            return true;
        case QEvent::MouseButtonRelease:
            HandlerGuard::run([&] {
                if (trackClick(Panel1, event))
                    CloseForm();
            });
            return true;
        default:
            return false;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TAboutBox::trackClick(QWidget *target, QEvent *event)
{
    // The cast relies on callers passing nothing but mouse press, double-click and release events.
    auto *mouse = static_cast<QMouseEvent *>(event);
    mouse->accept();
    if (mouse->button() != Qt::LeftButton)
        return false;
    // The second press of a quick pair arrives as a double click, so it has to start a click as
    // well.
    if (event->type() != QEvent::MouseButtonRelease) {
        m_pressedOn = target;
        return false;
    }
    // Qt sends the release to the widget that took the press, even with the pointer outside it.
    // Hence the position test: a release at x = 300 on the 289 px panel is no click.
    const bool clicked
        = m_pressedOn == target && target->rect().contains(mouse->position().toPoint());
    // Cleared whatever the outcome, so an old press cannot pair with a later release.
    m_pressedOn = nullptr;
    return clicked;
}
