#pragma once

#include <QWidget>
#include <optional>

#include "Remover.h"

class QLabel;
class QPushButton;

namespace corvilo {

// CorviloRemove's only window: asks whether Corvilo is to be removed and, on "是", runs
// the removal and closes. Closing it, whichever way, ends the program.
class Form1 : public QWidget {
    Q_OBJECT

public:
    using Check = std::function<corvilo::platform::Result(const std::vector<RemovalStep>&)>;

    // `operation` performs one removal step and `check` asks first whether all can be
    // done; tests may wrap them to watch the order.
    explicit Form1(Remover::Operation operation = &Remover::perform, Check check = &Remover::check,
                   QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void Form_Activate();
    void Command1_Click();
    void Command2_Click();

    // The package that installed the program folder's phone book, if one did.
    static std::optional<QString> packageOfProgram(const QString& programFolder);
    // How the user removes that package's program files.
    static QString packageRemoval(const QString& package);
    void reportStop(const QString& heading, const corvilo::platform::Result& failure,
                    const QString& note);

    Remover::Operation operation_;
    Check check_;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    bool activatedOnce_ = false;
};

}  // namespace corvilo
