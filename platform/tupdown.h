// SPDX-License-Identifier: MIT
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QResizeEvent;

// Which arrow moved the position: btNext up, btPrev down.
enum class TUDBtnType { btNext, btPrev };

// A pair of small spin arrows (up above down) with a whole-number position in [min, max].
// Each arrow press (repeated while held) steps by increment(); clicked() is raised only when
// the position actually moved. With an associated edit (the buddy) a step reads the whole
// number of the buddy's text, steps it, clamps it to the range and writes it back as the
// buddy's text; the Up and Down keys in the buddy step as well. The owner places the control
// (beside its buddy) by geometry.
class TUpDown : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int min READ min WRITE setMin)
    Q_PROPERTY(int max READ max WRITE setMax)
    Q_PROPERTY(int position READ position WRITE setPosition)
    Q_PROPERTY(int increment READ increment WRITE setIncrement)
    Q_PROPERTY(bool wrap READ wrap WRITE setWrap)
    Q_PROPERTY(bool thousands READ thousands WRITE setThousands)

public:
    explicit TUpDown(QWidget *parent = nullptr);

    // The buddy edit, or nullptr. Installs an event filter on it for the Up/Down keys. The
    // buddy's text is not touched here.
    void setAssociate(QLineEdit *buddy);
    QLineEdit *associate() const { return m_buddy; }

    // Range, inclusive at both ends; defaults 0 and 100. Changing it does not move the position.
    int min() const { return m_min; }
    void setMin(int value) { m_min = value; }
    int max() const { return m_max; }
    void setMax(int value) { m_max = value; }

    // Position, default 0; set as given (clamped to the range). Does not write the buddy.
    int position() const { return m_position; }
    void setPosition(int value);

    // Step per press; default 1.
    int increment() const { return m_increment; }
    void setIncrement(int value) { m_increment = value; }

    // Past an end, jump to the other end instead of stopping; default off.
    bool wrap() const { return m_wrap; }
    void setWrap(bool on) { m_wrap = on; }

    // Write the buddy's number with the locale's group separator from 1000 on; default on.
    bool thousands() const { return m_thousands; }
    void setThousands(bool on) { m_thousands = on; }

    QAbstractButton *upButton() const { return m_up; }
    QAbstractButton *downButton() const { return m_down; }

    QSize sizeHint() const override;

public Q_SLOTS:
    // What one press on the up (down) arrow does.
    void stepUp();
    void stepDown();

Q_SIGNALS:
    void clicked(TUDBtnType button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void step(TUDBtnType button);

    QPointer<QLineEdit> m_buddy;
    QAbstractButton *m_up;
    QAbstractButton *m_down;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    int m_increment = 1;
    bool m_wrap = false;
    bool m_thousands = true;
};
