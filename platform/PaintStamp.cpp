#include "PaintStamp.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace corvilo::platform {

namespace {

void writeLine(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

void PaintStamp::installIfAsked(QWidget& window, std::function<QString()> shows,
                                std::function<bool()> settled) {
    if (qEnvironmentVariableIsEmpty("CORVILO_PAINT_STAMP")) return;
    // Owned by the window, so it goes with it.
    new PaintStamp(window, std::move(shows), std::move(settled));
}

PaintStamp::PaintStamp(QWidget& window, std::function<QString()> shows,
                       std::function<bool()> settled)
    : QObject(&window), shows_(std::move(shows)), settled_(std::move(settled)) {
    window.installEventFilter(this);
}

bool PaintStamp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        // The paint event is delivered before the window and its children are drawn in the
        // same pass; a queued call runs once that pass is over.
        QMetaObject::invokeMethod(this, &PaintStamp::stampPainted, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void PaintStamp::stampPainted() {
    writeLine("painted " + shows_().toUtf8());
    waitUntilSettled();
}

void PaintStamp::waitUntilSettled() {
    if (!settled_()) {
        QTimer::singleShot(5, this, &PaintStamp::waitUntilSettled);
        return;
    }
    writeLine("settled");
    QCoreApplication::quit();
}

}  // namespace corvilo::platform
