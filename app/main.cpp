// SPDX-License-Identifier: MIT
#include "ui/main.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Metrilo calculator"));
    TForm1 form;
    form.show();
    return QApplication::exec();
}
