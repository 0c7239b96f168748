// SPDX-License-Identifier: MIT
#include "platform/errorreporter.h"
#include "platform/turllabel.h"

#include <QTest>

using LinkType = TURLLabel::LinkType;

// Checks when a link label opens its address and how it moves while pressed, using mouse events
// sent straight to the label. The function that opens addresses is shared by the whole label
// class, so init() replaces it with one that records each address and returns a chosen result, and
// no browser or mail program is started. The tests then compare the recorded list and the label's
// position. cleanup() takes the replacement out again, as it refers to members of this object.
class tst_TURLLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void clickOpensSchemeAndLinkValue_data();
    void clickOpensSchemeAndLinkValue();
    void opensOnReleaseNotOnPress();
    void releaseOutsideOpensNothing();
    void otherButtonsOpenNothing();
    void allowDownMovesOnePixelWhilePressed();
    void withoutAllowDownStaysInPlace();
    void hidingWhilePressedMovesBack();
    void failingOpenerStaysSilent();
    void showsHandCursor();

private:
    void showLabel(TURLLabel *label);

    QList<QUrl> m_opened;
    // What the recording opener returns; init() sets it back to true, so a test that wants failure
    // changes it for itself alone.
    bool m_openerResult = true;
    QWidget *m_window = nullptr;
    TURLLabel *m_label = nullptr;
};

void tst_TURLLabel::init()
{
    m_opened.clear();
    m_openerResult = true;
    TURLLabel::setUrlOpener([this](const QUrl &url) {
        m_opened.append(url);
        return m_openerResult;
    });
    m_window = new QWidget;
    m_window->resize(200, 100);
    m_label = new TURLLabel(m_window);
    // Leaves space around the label within the window; the position tests expect it at y = 30, and
    // at 31 while pressed down.
    m_label->setGeometry(20, 30, 120, 16);
    // Text and link differ on purpose: the text has a scheme and no final slash, the link the
    // reverse. The address that is opened shows which one was used.
    m_label->setText(QStringLiteral("http://www.example.org"));
    m_label->setLink(QStringLiteral("www.example.org/"));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

// Deleting the window deletes the label with it, so m_label must not be used again until init()
// has made a new one.
void tst_TURLLabel::cleanup()
{
    TURLLabel::setUrlOpener({});
    delete m_window;
    m_window = nullptr;
}

void tst_TURLLabel::clickOpensSchemeAndLinkValue_data()
{
    QTest::addColumn<LinkType>("type");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QUrl>("expected");
    QTest::newRow("web") << LinkType::ltWeb << QStringLiteral("www.example.org/")
                         << QUrl(QStringLiteral("http://www.example.org/"));
    QTest::newRow("mail") << LinkType::ltMail << QStringLiteral("someone@example.org")
                          << QUrl(QStringLiteral("mailto:someone@example.org"));
}

void tst_TURLLabel::clickOpensSchemeAndLinkValue()
{
    QFETCH(LinkType, type);
    QFETCH(QString, link);
    QFETCH(QUrl, expected);
    m_label->setLinkType(type);
    m_label->setLink(link);
    QTest::mouseClick(m_label, Qt::LeftButton, {}, QPoint(5, 5));
    // Comparing the whole list also proves that one click opens the address once, not on press and
    // release both.
    QCOMPARE(m_opened, QList<QUrl> { expected });
}

void tst_TURLLabel::opensOnReleaseNotOnPress()
{
    QTest::mousePress(m_label, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(m_opened.isEmpty());
    QTest::mouseRelease(m_label, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(m_opened.size(), 1);
}

void tst_TURLLabel::releaseOutsideOpensNothing()
{
    QTest::mousePress(m_label, Qt::LeftButton, {}, QPoint(5, 5));
    // The label is 16 pixels high, so y = 40 is below it, while the release still reaches the
    // label that got the press.
    QTest::mouseRelease(m_label, Qt::LeftButton, {}, QPoint(5, 40));
    QVERIFY(m_opened.isEmpty());
}

void tst_TURLLabel::otherButtonsOpenNothing()
{
    QTest::mouseClick(m_label, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseClick(m_label, Qt::MiddleButton, {}, QPoint(5, 5));
    QVERIFY(m_opened.isEmpty());
}

void tst_TURLLabel::allowDownMovesOnePixelWhilePressed()
{
    m_label->setAllowDown(true);
    QTest::mousePress(m_label, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(m_label->pos(), QPoint(20, 31));
    // The label is one pixel lower now, so y = 4 in it is the same spot in the window as y = 5 was
    // at the press: 31 + 4 = 30 + 5. The pointer has not moved.
    QTest::mouseRelease(m_label, Qt::LeftButton, {}, QPoint(5, 4));
    QCOMPARE(m_label->pos(), QPoint(20, 30));
    QCOMPARE(m_opened.size(), 1);
}

void tst_TURLLabel::withoutAllowDownStaysInPlace()
{
    QTest::mousePress(m_label, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(m_label->pos(), QPoint(20, 30));
    QTest::mouseRelease(m_label, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(m_label->pos(), QPoint(20, 30));
}

// Hiding must both undo the one pixel shift and forget the press. If the press were remembered,
// the late release would open the link, and a second undo would put the label at y = 29.
void tst_TURLLabel::hidingWhilePressedMovesBack()
{
    m_label->setAllowDown(true);
    QTest::mousePress(m_label, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(m_label->pos(), QPoint(20, 31));
    m_window->hide();
    QCOMPARE(m_label->pos(), QPoint(20, 30));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTest::mouseRelease(m_label, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(m_label->pos(), QPoint(20, 30));
}

void tst_TURLLabel::failingOpenerStaysSilent()
{
    int reports = 0;
    const ErrorReporter::Sink previous
        = ErrorReporter::setSink([&reports](const QString &) { ++reports; });
    m_openerResult = false;
    QTest::mouseClick(m_label, Qt::LeftButton, {}, QPoint(5, 5));
    // Put back before the comparisons, because a failing QCOMPARE leaves the function at once and
    // the sink would then keep a reference to a local variable that is gone.
    ErrorReporter::setSink(previous);
    // The opener was called and returned false, so the silence checked next is not due to a click
    // that did nothing.
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(reports, 0);
    QVERIFY(m_label->isVisible());
}

void tst_TURLLabel::showsHandCursor()
{
    QCOMPARE(m_label->cursor().shape(), Qt::PointingHandCursor);
}

QTEST_MAIN(tst_TURLLabel)
#include "tst_turllabel.moc"
