#include "BackgroundWork.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>

#include "ProgramTitle.h"

namespace corvilo::exchange {

namespace {

constexpr int kShowAfterMs = 300;

// The note stays up until the work has ended, also once 取消 was pressed: Esc and the
// close box ask to cancel, as the button does, and hide nothing.
class WorkNote : public QProgressDialog {
public:
    WorkNote(const QString& label, QWidget* owner)
        : QProgressDialog(label, QStringLiteral("取消"), 0, 0, owner) {
        // QProgressDialog hides itself on its own cancel(): not while the work still runs.
        // (Qt connects it by name, which only a disconnect of every slot here matches.)
        disconnect(this, &QProgressDialog::canceled, this, nullptr);
    }

    void reject() override { Q_EMIT canceled(); }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        Q_EMIT canceled();
    }
};

// Until the note shows and blocks its window, the window's own input waits too: a second
// click on a button, or a close, never starts more work inside this one.
class InputBlock : public QObject {
public:
    explicit InputBlock(QWidget* owner) : window_(owner ? owner->window() : nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputBlock() override { QCoreApplication::instance()->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(InputBlock)

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (window_ == nullptr || widget == nullptr || widget->window() != window_) return false;
        switch (event->type()) {
            case QEvent::Close:
                event->ignore();
                return true;
            case QEvent::ShortcutOverride:  // taken as the widget's key, which waits
                event->accept();
                return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Shortcut:
            case QEvent::Wheel:
            case QEvent::Drop:
                return true;
            default:
                return false;
        }
    }

private:
    QWidget* window_;
};

}  // namespace

BackgroundWork::BackgroundWork(QWidget* owner, const QString& label)
    : owner_(owner), note_(std::make_unique<WorkNote>(label, owner)) {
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
    return [this, note](const QString& what) {
        // Queued to the note's thread, the GUI's; dropped once the note (and this) is gone,
        // and kept from the note once it says the work is being cancelled.
        QMetaObject::invokeMethod(note, [this, note, what] {
            if (note && !cancelled_) note->setLabelText(what);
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
            if (cancelled_) return;
            cancelled_ = true;
            note_->setLabelText(QStringLiteral("正在取消…"));
            if (auto* button = note_->findChild<QPushButton*>()) button->setEnabled(false);
            thread->requestInterruption();
        });
    const InputBlock block(owner_);
    thread->start();
    note_->setValue(0);  // starts the clock after which the note shows
    loop.exec();
    if (!thread->isFinished()) {
        // Its finished() comes just before the thread ends; or the event loops were told to
        // end (the program quits) while the work ran: then stop it, answering the boxes it
        // may still be waiting for, until it has ended.
        thread->requestInterruption();
        while (!thread->wait(20)) QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    QObject::disconnect(cancel);
    note_->hide();
    note_->reset();
    if (auto* button = note_->findChild<QPushButton*>()) button->setEnabled(true);
}

}  // namespace corvilo::exchange
