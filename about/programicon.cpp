// SPDX-License-Identifier: MIT
#include "about/programicon.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <array>

namespace {

constexpr std::array kIconSizes { 16, 22, 24, 32, 48, 64, 128, 256 };

} // namespace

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

QPixmap metriloIconPixmap(int size)
{
    if (std::find(kIconSizes.begin(), kIconSizes.end(), size) == kIconSizes.end())
        return {};
    ensureProgramIconResources();
    // The pictures are PNG, which Qt reads itself. Naming the format and turning detection off
    // keeps the reader from loading every image format plugin to ask whether it knows the data.
    QImageReader reader(QStringLiteral(":/metrilo/icons/metrilo-%1.png").arg(size), "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QIcon metriloIcon()
{
    QIcon icon;
    for (const int size : kIconSizes)
        icon.addPixmap(metriloIconPixmap(size));
    return icon;
}
