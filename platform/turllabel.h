// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QUrl>

#include <functional>

// A web or mail link drawn as a label with the hand cursor. A left click (press and release on
// the label) opens the link with the desktop's handler: a web link opens "http://" followed by
// the link value, a mail link "mailto:" followed by it. A link that cannot be opened is
// ignored silently. The Tab key reaches the link (a click does not move the focus), which then
// shows a focus frame; Enter or Space opens it as a click does.
class TURLLabel : public QLabel
{
    Q_OBJECT

public:
    enum class LinkType { ltWeb, ltMail };
    Q_ENUM(LinkType)

    using UrlOpener = std::function<bool(const QUrl &url)>;

    explicit TURLLabel(QWidget *parent = nullptr);

    LinkType linkType() const { return m_linkType; }
    void setLinkType(LinkType type) { m_linkType = type; }

    // The link value without its scheme: a host and path, or a mail address.
    QString link() const { return m_link; }
    void setLink(const QString &link) { m_link = link; }

    // When on, the label moves 1 px down while the left button is held on it.
    bool allowDown() const { return m_allowDown; }
    void setAllowDown(bool allow) { m_allowDown = allow; }

    // The address a click opens.
    QUrl url() const;

    // Opens url() as a click does.
    void openLink() const;

    // Replaces the desktop's handler (QDesktopServices::openUrl) for every link label; an empty
    // opener restores it. Returns the previous opener.
    static UrlOpener setUrlOpener(UrlOpener opener);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void moveBack();

    LinkType m_linkType = LinkType::ltWeb;
    QString m_link;
    bool m_allowDown = false;
    bool m_pressed = false;
    bool m_movedDown = false;
};
