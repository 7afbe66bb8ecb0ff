#pragma once

#include <QWidget>

#include "Remover.h"

class QLabel;
class QPushButton;

// CorviloRemove's only window: asks whether Corvilo is to be removed and, on "是", runs
// the removal and closes. Closing it, whichever way, ends the program.
class Form1 : public QWidget {
    Q_OBJECT

public:
    // `operation` performs one removal step; tests may wrap it to watch the order.
    explicit Form1(Remover::Operation operation = &Remover::perform, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void Form_Activate();
    void Command1_Click();
    void Command2_Click();

    Remover::Operation operation_;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    bool activatedOnce_ = false;
    bool centred_ = false;
};
