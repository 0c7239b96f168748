// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TBXGradient;
class TURLLabel;
class TfshVersionLabel;

// The About box: the program's name, version and copyright line over a gradient, its icon and
// two links. It has no title bar; it is created once, hidden, and shown modally by exec().
// A click on its margin or on the panel's bevel, OK, Enter or Esc closes it again; it is only
// hidden and shows the same content the next time.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kClientWidth = 305;
    static constexpr int kClientHeight = 206;

    // When the child controls are made: at once, or when the box is first shown (or
    // ensureControls() is called), so a program's start need not wait for a box it rarely shows.
    enum class Controls { Now, Later };

    explicit TAboutBox(QWidget *parent = nullptr, Controls controls = Controls::Now);

    // Makes the child controls if they are not there yet; afterwards they stay.
    void ensureControls();
    void setVisible(bool visible) override;

    // The controls, named as their objectName (null until made, see Controls).
    QWidget *Panel1 = nullptr;
    TBXGradient *BXGradient1 = nullptr;
    QLabel *ProgramIcon = nullptr;
    TURLLabel *URLLabel1 = nullptr;
    TURLLabel *URLLabel2 = nullptr;
    TfshVersionLabel *fshVersionLabel1 = nullptr;
    TfshVersionLabel *VersionLabel = nullptr;
    TfshVersionLabel *fshVersionLabel4 = nullptr;
    QPushButton *OKBtn = nullptr;

public Q_SLOTS:
    // Ends the modal run and hides the box.
    void CloseForm();
    // Sees every character typed while the box is open; Esc (27) closes it.
    void FormKeyPress(QChar &key);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void createControls();
    // Reports a left click (press and release inside) on the box or on Panel1.
    bool trackClick(QWidget *target, QEvent *event);

    QWidget *m_pressedOn = nullptr;
};
