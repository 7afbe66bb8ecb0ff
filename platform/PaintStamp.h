#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace corvilo::platform {

// For a benchmark that runs the program as a whole. With CORVILO_PAINT_STAMP set in the
// environment, a window tells standard output when its first paint is done, with a line
// "painted <what it shows>", then "settled" once `settled` holds (asked between events), and
// the program quits. Without the variable nothing is installed.
class PaintStamp : public QObject {
public:
    static void installIfAsked(QWidget& window, std::function<QString()> shows,
                               std::function<bool()> settled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PaintStamp(QWidget& window, std::function<QString()> shows, std::function<bool()> settled);
    void stampPainted();
    void waitUntilSettled();

    std::function<QString()> shows_;
    std::function<bool()> settled_;
    bool painted_ = false;
};

}  // namespace corvilo::platform
