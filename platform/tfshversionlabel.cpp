// SPDX-License-Identifier: MIT
#include "platform/tfshversionlabel.h"

#include "platform/versioninfo.h"

#include <QMouseEvent>

// Shows one entry of the program's version information as the label's text. Each setter stores its
// value and then rebuilds the text, which looks the entry up again; a later change of the
// information itself does not update the label. Mouse presses, releases and double clicks are
// accepted so that they end here.
TfshVersionLabel::TfshVersionLabel(QWidget *parent)
    : QLabel(parent)
{
    updateText();
}

void TfshVersionLabel::setVersionResource(VersionResource resource)
{
    m_resource = resource;
    updateText();
}

void TfshVersionLabel::setShowResource(bool show)
{
    m_showResource = show;
    updateText();
}

void TfshVersionLabel::setPrefix(const QString &prefix)
{
    m_prefix = prefix;
    updateText();
}

QString TfshVersionLabel::infoString() const
{
    return VersionInfo::value(keyOf(m_resource)).value_or(QStringLiteral("< No Data Available >"));
}

QString TfshVersionLabel::keyOf(VersionResource resource)
{
    switch (resource) {
    case VersionResource::vrFileDescription:
        return QStringLiteral("FileDescription");
    case VersionResource::vrFileVersion:
        return QStringLiteral("FileVersion");
    case VersionResource::vrLegalCopyright:
        return QStringLiteral("LegalCopyright");
    }
    return {};
}

void TfshVersionLabel::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void TfshVersionLabel::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void TfshVersionLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void TfshVersionLabel::updateText()
{
    // The blank is added even when the prefix is empty, so the text then starts with it.
    setText(m_showResource ? m_prefix + QLatin1Char(' ') + infoString() : infoString());
}
