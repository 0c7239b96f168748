// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

// A label showing one item of the program's version information, optionally after a prefix.
// Like a plain label of the desktop it keeps the mouse to itself: a click on it does nothing
// and does not reach the widget beneath.
class TfshVersionLabel : public QLabel
{
    Q_OBJECT

public:
    enum class VersionResource { vrFileDescription, vrFileVersion, vrLegalCopyright };
    Q_ENUM(VersionResource)

    explicit TfshVersionLabel(QWidget *parent = nullptr);

    VersionResource versionResource() const { return m_resource; }
    void setVersionResource(VersionResource resource);

    // When on, the text is the prefix, one blank and the item's value; when off, the value.
    bool showResource() const { return m_showResource; }
    void setShowResource(bool show);

    QString prefix() const { return m_prefix; }
    void setPrefix(const QString &prefix);

    // The item's value as the version information holds it now, or "< No Data Available >".
    QString infoString() const;

    // The version information key of `resource` ("FileDescription", ...).
    static QString keyOf(VersionResource resource);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void updateText();

    VersionResource m_resource = VersionResource::vrFileDescription;
    bool m_showResource = false;
    QString m_prefix;
};
