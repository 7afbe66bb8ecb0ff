#pragma once

#include <QObject>

class QAbstractButton;

namespace corvilo {

// Enter and the keypad's Enter press the button that has the focus, as Space does. A
// window with no default button would otherwise let the key go unanswered.
class EnterPressesButton : public QObject {
    Q_OBJECT

public:
    // Gives the button this behaviour for as long as it exists.
    static void install(QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EnterPressesButton(QAbstractButton* button);
};

}  // namespace corvilo
