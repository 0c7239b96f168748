// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

// A two-colour gradient of solid bands, drawn in one of four directions.
class TBXGradient : public QWidget
{
    Q_OBJECT

public:
    explicit TBXGradient(QWidget *parent = nullptr);
};
