#pragma once

#include <QString>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

namespace corvilo::exchange {

// Runs blocking work (the keyring, the network, the data file) on a thread of its own
// while the window goes on answering: it repaints, moves and shows a window-modal progress
// note with 取消 (and Esc). run() returns once the work ended, as a dialog's exec() does.
//
// The work talks back to the window only through what is safe from another thread: the
// progress follower (queued to the note) and platform::MessageBox::show, which shows its
// box on the GUI thread while the work waits for the answer. Whatever the work needs of
// Qt's objects (a QNetworkAccessManager, a data file connection) it makes on its thread.
// 取消 asks the thread to stop (QThread::requestInterruption): the transport ends its
// requests at once, and the work ends at its next consistent point.
class BackgroundWork {
public:
    BackgroundWork(QWidget* owner, const QString& label);
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    void run(const std::function<void()>& work);
    // Whether the user pressed 取消 during the last run.
    bool cancelled() const { return cancelled_; }
    // For the work: shows what it is doing as the note's label, from any thread.
    std::function<void(const QString&)> follower();

private:
    QWidget* owner_;
    std::unique_ptr<QProgressDialog> note_;
    bool cancelled_ = false;
};

}  // namespace corvilo::exchange
