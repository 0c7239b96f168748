// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QWidget>

// A small red lamp of fixed size 12 x 13: a bright disc with a highlight when lit, a dark one
// when not, grey while disabled.
class TLED : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool lit READ lit WRITE setLit)

public:
    static constexpr int kWidth = 12;
    static constexpr int kHeight = 13;

    explicit TLED(QWidget *parent = nullptr);

    bool lit() const { return m_lit; }
    // Switches the lamp and redraws it; writing the state it already has does nothing.
    void setLit(bool lit);

    // Body colours of the disc in its three looks.
    static QColor litColor() { return { 255, 0, 0 }; }
    static QColor unlitColor() { return { 128, 0, 0 }; }
    static QColor disabledColor() { return { 128, 128, 128 }; }

    // The disc the lamp draws, in widget coordinates.
    static QRectF discRect();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool m_lit = false;
};
