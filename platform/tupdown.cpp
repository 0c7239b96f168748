// SPDX-License-Identifier: MIT
#include "platform/tupdown.h"

#include "platform/handlerguard.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QStyleOption>
#include <QStylePainter>

#include <algorithm>
#include <limits>

namespace {

// One spin arrow: a bevelled button face with the style's spin-box arrow on it.
class ArrowButton : public QAbstractButton
{
public:
    ArrowButton(bool up, QWidget *parent)
        : QAbstractButton(parent)
        , m_upArrow(up)
    {
        setFocusPolicy(Qt::NoFocus);
        setAutoRepeat(true);
        setAutoRepeatDelay(400);
        setAutoRepeatInterval(100);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton face;
        face.initFrom(this);
        face.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        painter.drawPrimitive(QStyle::PE_PanelButtonBevel, face);

        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = rect().adjusted(2, 1, -2, -1);
        if (isDown())
            arrow.state |= QStyle::State_Sunken;
        painter.drawPrimitive(
            m_upArrow ? QStyle::PE_IndicatorSpinUp : QStyle::PE_IndicatorSpinDown, arrow);
    }

private:
    bool m_upArrow;
};

// Reads the whole number of a buddy's text; group separators and blanks are skipped.
bool readWholeNumber(const QString &text, qint64 &number)
{
    const QString group = QLocale::system().groupSeparator();
    QString digits = text.trimmed();
    if (!group.isEmpty())
        digits.remove(group);
    digits.remove(QLatin1Char(' '));
    bool ok = false;
    number = digits.toLongLong(&ok);
    return ok;
}

// Decimal digits of `number`, grouped by threes with the locale's separator when asked.
QString numberText(qint64 number, bool grouped)
{
    QString text = QString::number(number);
    const QString group = QLocale::system().groupSeparator();
    if (!grouped || group.isEmpty())
        return text;
    const int firstDigit = number < 0 ? 1 : 0;
    for (int at = text.size() - 3; at > firstDigit; at -= 3)
        text.insert(at, group);
    return text;
}

} // namespace

TUpDown::TUpDown(QWidget *parent)
    : QWidget(parent)
    , m_up(new ArrowButton(true, this))
    , m_down(new ArrowButton(false, this))
{
    setFocusPolicy(Qt::NoFocus);
    m_up->setObjectName(QStringLiteral("upButton"));
    m_down->setObjectName(QStringLiteral("downButton"));
    // The arrows draw no text; screen readers name them by their direction.
    m_up->setAccessibleName(tr("Up"));
    m_down->setAccessibleName(tr("Down"));
    // A step on each press and on each auto-repeat, as a spin control does, not on release.
    connect(m_up, &QAbstractButton::pressed, this, &TUpDown::stepUp);
    connect(m_down, &QAbstractButton::pressed, this, &TUpDown::stepDown);
}

void TUpDown::setAssociate(QLineEdit *buddy)
{
    if (m_buddy == buddy)
        return;
    if (m_buddy)
        m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (m_buddy)
        m_buddy->installEventFilter(this);
}

void TUpDown::setPosition(int value)
{
    m_position = std::clamp(value, std::min(m_min, m_max), std::max(m_min, m_max));
}

QSize TUpDown::sizeHint() const
{
    return { 15, 21 };
}

void TUpDown::stepUp()
{
    HandlerGuard::run([&] { step(TUDBtnType::btNext); });
}

void TUpDown::stepDown()
{
    HandlerGuard::run([&] { step(TUDBtnType::btPrev); });
}

void TUpDown::step(TUDBtnType button)
{
    const qint64 low = std::min(m_min, m_max);
    const qint64 high = std::max(m_min, m_max);

    qint64 current = m_position;
    if (m_buddy) {
        qint64 typed = 0;
        if (readWholeNumber(m_buddy->text(), typed))
            current = typed;
    }

    const qint64 delta = button == TUDBtnType::btNext ? m_increment : -qint64(m_increment);
    qint64 next = current + delta;
    if (m_wrap && current >= low && current <= high) {
        if (next > high)
            next = low;
        else if (next < low)
            next = high;
    }
    next = std::clamp(next, low, high);
    if (next == current)
        return;

    m_position = int(next);
    if (m_buddy) {
        const QString text = numberText(next, m_thousands);
        guardedWrite([&] { m_buddy->setText(text); });
    }
    emit clicked(button);
}

bool TUpDown::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: while the buddy is being destroyed it is no longer a QLineEdit, and the
    // pointer comparison must not look at it then.
    if (event->type() == QEvent::KeyPress && watched == m_buddy && isEnabled()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (key->key() == Qt::Key_Up) {
                stepUp();
                return true;
            }
            if (key->key() == Qt::Key_Down) {
                stepDown();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TUpDown::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int upHeight = height() / 2;
    m_up->setGeometry(0, 0, width(), upHeight);
    m_down->setGeometry(0, upHeight, width(), height() - upHeight);
}
