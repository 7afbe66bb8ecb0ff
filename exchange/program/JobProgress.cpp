/*
 * Runs a job's progress display on the GUI thread: the returned handler scales the job's counts to
 * the bar and pumps events at each report. It captures this, so it must not outlive the object.
 */
#include "JobProgress.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include "ProgramTitle.h"

namespace corvilo::exchange {

struct JobProgress::Dialog {
    QProgressDialog box;
};

JobProgress::JobProgress(QWidget* owner, const QString& label) : dialog_(new Dialog) {
    QProgressDialog& box = dialog_->box;
    box.setParent(owner, Qt::Dialog);
    box.setWindowTitle(kProgramTitle.toString());
    box.setLabelText(label);
    box.setCancelButtonText(QStringLiteral("取消"));
    box.setWindowModality(Qt::WindowModal);
    box.setMinimumDuration(300);
    box.setRange(0, 1000);
}

JobProgress::~JobProgress() {
    delete dialog_;
}

std::function<bool(qint64, qint64)> JobProgress::handler() {
    return [this](qint64 done, qint64 total) {
        QProgressDialog& box = dialog_->box;
        // 3 of 8 gives 375, a done past total stays at 1000, and a total of 0 gives 0.
        box.setValue(total > 0 ? static_cast<int>(std::min<qint64>(1000, done * 1000 / total)) : 0);
        QCoreApplication::processEvents();
        return !box.wasCanceled();
    };
}

}  // namespace corvilo::exchange
