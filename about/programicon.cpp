// SPDX-License-Identifier: MIT
#include "about/programicon.h"

#include <QString>

// The icons live in this static library; its resources are registered on first use, since the
// linker would otherwise drop their unreferenced initialiser. Q_INIT_RESOURCE must be used
// outside any namespace.
static void ensureProgramIconResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(about);
        return true;
    }();
    Q_UNUSED(registered);
}

QIcon metriloIcon()
{
    ensureProgramIconResources();
    QIcon icon;
    for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256 })
        icon.addFile(QStringLiteral(":/metrilo/icons/metrilo-%1.png").arg(size), QSize(size, size));
    return icon;
}
