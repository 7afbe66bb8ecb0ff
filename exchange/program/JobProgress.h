#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace corvilo::exchange {

// A modal progress dialog for a job that runs on the window's thread: the handler sets the
// bar, lets the window repaint and returns false once the user pressed 取消.
class JobProgress {
public:
    JobProgress(QWidget* owner, const QString& label);
    ~JobProgress();
    JobProgress(const JobProgress&) = delete;
    JobProgress& operator=(const JobProgress&) = delete;

    std::function<bool(qint64, qint64)> handler();

private:
    struct Dialog;
    Dialog* dialog_;
};

}  // namespace corvilo::exchange
