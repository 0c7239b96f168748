// SPDX-License-Identifier: MIT
#include "about/bxgradient.h"

TBXGradient::TBXGradient(QWidget *parent)
    : QWidget(parent)
{
    resize(50, 50);
}
