#pragma once

#include <QMap>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace corvilo::test {

// Rounds of work on one data file, each ended by SIGKILL at a random moment: a driver is
// started and opened, given a batch of adds, edits and deletes, and killed while it works.
// After each kill the file must be sound and hold every save the driver reported done,
// plus at most the one it was carrying out.
class CrashRounds {
public:
    struct Outcome {
        bool ok = false;
        QString problem;          // what was wrong, when not ok
        int reportedDone = 0;     // saves the driver reported done before it died
        bool hotJournal = false;  // the kill left a journal: it struck inside a transaction
        bool snapshotHadJournal = false;
    };

    // `openCommand` is what the driver is sent first; it must answer "opened". A round's
    // batch holds between half of `longestBatch` commands and all of them.
    CrashRounds(QString driver, QString dataPath, QString openCommand, int longestBatch = 50);

    // One round. With a snapshot folder, the driver is first stopped (SIGSTOP) and the
    // data file and its journal, as they lie on disk at that moment, are copied there and
    // checked as well: opening that copy must roll back to a state with every save
    // reported done before the stop.
    Outcome run(QRandomGenerator& random, const QString& snapshotFolder = QString());

    const QMap<QString, int>& contacts() const { return contacts_; }

private:
    QStringList batch(QRandomGenerator& random, QMap<QString, int>& afterAll) const;
    QString check(const QString& path, const QStringList& commands, int reported) const;

    QString driver_;
    QString path_;
    QString openCommand_;
    QMap<QString, int> contacts_;  // tag -> generation: what the file holds
    int longestBatch_;
    int nextTag_ = 0;
};

}  // namespace corvilo::test
