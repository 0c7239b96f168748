// SPDX-License-Identifier: MIT
#include "platform/separatorowner.h"

#include "platform/decimalseparator.h"
#include "platform/tfnpnumericedit.h"

#include <utility>

// Holds the current decimal separator and hands it to the attached edits: attach() sets it on a
// new edit, and refresh() reads the source again, updates the edits if the text differs and then
// signals the change.
SeparatorOwner::SeparatorOwner(QObject *parent)
    : QObject(parent)
    , m_source(systemDecimalSeparator)
    , m_text(systemDecimalSeparator())
{
}

void SeparatorOwner::setSource(Source source)
{
    m_source = source ? std::move(source) : Source(systemDecimalSeparator);
    refresh();
}

void SeparatorOwner::refresh()
{
    QString current = m_source();
    if (current.isEmpty())
        current = QStringLiteral(".");
    if (current == m_text)
        return;
    const QString previous = std::exchange(m_text, current);
    for (const QPointer<TFnpNumericEdit> &edit : std::as_const(m_edits)) {
        // An edit destroyed since attach() reads as null and is skipped.
        if (edit)
            edit->setDecimalSeparator(m_text);
    }
    // Sent last, so listeners find the edits already using the new separator.
    emit changed(previous, current);
}

void SeparatorOwner::attach(TFnpNumericEdit *edit)
{
    edit->setDecimalSeparator(m_text);
    m_edits.append(edit);
}
