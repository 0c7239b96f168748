// SPDX-License-Identifier: MIT
#include "ui/main.h"

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Metrilo calculator"));
}
