// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

// The main window: four sections that recompute as the user types.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
};
