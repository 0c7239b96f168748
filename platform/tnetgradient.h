// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A section header: a left-to-right gradient of solid colour bands with a caption drawn over
// it. It takes no mouse input, so clicks and right-clicks go to the widget below it.
class TNetGradient : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor beginColor READ beginColor WRITE setBeginColor)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor)
    Q_PROPERTY(int numberOfColors READ numberOfColors WRITE setNumberOfColors)
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(int textLeft READ textLeft WRITE setTextLeft)
    Q_PROPERTY(int textTop READ textTop WRITE setTextTop)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)

public:
    explicit TNetGradient(QWidget *parent = nullptr);

    QColor beginColor() const { return m_beginColor; }
    void setBeginColor(const QColor &color);
    QColor endColor() const { return m_endColor; }
    void setEndColor(const QColor &color);

    // Number of bands, at least 1 (default 255). A bar narrower than this draws one band per
    // pixel column, so the first and last columns still carry the begin and end colours.
    int numberOfColors() const { return m_numberOfColors; }
    void setNumberOfColors(int count);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

    // Top-left corner of the caption's text box in pixels from the bar's top-left (12, 5).
    int textLeft() const { return m_textLeft; }
    void setTextLeft(int left);
    int textTop() const { return m_textTop; }
    void setTextTop(int top);

    // Colour of the caption (white); the face is the widget's font (bold by default).
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);

    // Colour of band `index` of `count`: the channels interpolated linearly from `begin`
    // (index 0) to `end` (index count - 1), rounded to the nearest integer.
    static QColor bandColor(const QColor &begin, const QColor &end, int index, int count);

    // Left edge in pixels of band `index` of `count` across `width`: index * width / count
    // rounded half up; `index` == count gives `width`.
    static int bandEdge(int index, int count, int width);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_beginColor { 0, 128, 128 };
    QColor m_endColor { 128, 128, 0 };
    int m_numberOfColors = 255;
    QString m_caption;
    int m_textLeft = 12;
    int m_textTop = 5;
    QColor m_textColor { 255, 255, 255 };
};
