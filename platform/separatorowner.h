// SPDX-License-Identifier: MIT
#pragma once

#include "platform/tfnpnumericedit.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

// The one holder of the decimal separator in use. It reads the separator from its source (by
// default the user's regional settings) when made and on refresh(), which the window calls on
// QEvent::LocaleChange, and tells every attached numeric edit, and anyone connected to
// changed(), when it differs from before.
class SeparatorOwner : public QObject
{
    Q_OBJECT

public:
    using Source = std::function<QString()>;

    explicit SeparatorOwner(QObject *parent = nullptr);

    // The separator: one or more characters, never empty ("." when the source gives none).
    QString text() const { return m_text; }
    // The same in UTF-8, for the core's readers and writers.
    std::string utf8() const { return m_text.toStdString(); }

    // Where the separator is read from; an empty source means the regional settings.
    // Reads it at once, as refresh() does.
    void setSource(Source source);
    // Reads the source again; announces a change.
    void refresh();

    // `edit` takes the separator now and follows every change (until it is destroyed).
    void attach(TFnpNumericEdit *edit);

Q_SIGNALS:
    // Raised after the attached edits took the new separator, so a receiver that rewrites
    // their texts finds them reading it.
    void changed(const QString &previous, const QString &current);

private:
    Source m_source;
    QString m_text;
    QList<QPointer<TFnpNumericEdit>> m_edits;
};
