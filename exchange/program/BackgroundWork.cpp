#include "BackgroundWork.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>

#include "ProgramTitle.h"

namespace corvilo::exchange {

namespace {

constexpr int kShowAfterMs = 300;

}  // namespace

BackgroundWork::BackgroundWork(QWidget* owner, const QString& label)
    : note_(std::make_unique<QProgressDialog>(label, QStringLiteral("取消"), 0, 0, owner)) {
    note_->setObjectName(QStringLiteral("workNote"));
    note_->setWindowTitle(kProgramTitle.toString());
    note_->setWindowModality(Qt::WindowModal);
    note_->setAutoReset(false);
    note_->setAutoClose(false);
    note_->setMinimumDuration(kShowAfterMs);
    note_->reset();  // shown only by run(), not by the clock the constructor starts
}

BackgroundWork::~BackgroundWork() = default;

std::function<void(const QString&)> BackgroundWork::follower() {
    QPointer<QProgressDialog> note = note_.get();
    return [note](const QString& what) {
        // Queued to the note's thread, the GUI's; dropped once the note is gone.
        QMetaObject::invokeMethod(note, [note, what] {
            if (note && !note->wasCanceled()) note->setLabelText(what);
        });
    };
}

void BackgroundWork::run(const std::function<void()>& work) {
    cancelled_ = false;
    const std::unique_ptr<QThread> thread(QThread::create(work));
    QEventLoop loop;
    // Queued: the quit comes through the loop even when the work ends before it runs.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    const QMetaObject::Connection cancel =
        QObject::connect(note_.get(), &QProgressDialog::canceled, note_.get(), [this, &thread] {
            cancelled_ = true;
            thread->requestInterruption();
        });
    thread->start();
    note_->setValue(0);  // starts the clock after which the note shows
    loop.exec();
    if (!thread->isFinished()) {
        // The event loops were told to end (the program quits) while the work ran: stop it,
        // answering the boxes it may still be waiting for.
        thread->requestInterruption();
        while (!thread->wait(20)) QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    QObject::disconnect(cancel);
    note_->reset();
}

}  // namespace corvilo::exchange
