/*
 * Plays one round per call of run(): a fresh driver opens the file, gets a random batch at once
 * and is killed part-way, and the file it leaves is compared with what its answers promised. The
 * expected state lives in contacts_: batch() picks edits and deletes from it, check() replays the
 * reported commands on it, and a sound round replaces it with what the file holds. It starts
 * empty, so the first round needs a file without contacts.
 */
#include "CrashRounds.h"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include "DriverProcess.h"
#include "StoredContacts.h"

namespace corvilo::test {

namespace {

// The contacts after applying the first `count` commands to `contacts`.
QMap<QString, int> applied(QMap<QString, int> contacts, const QStringList& commands, int count) {
    // The count may run past the batch: check() asks for reported + 1 even when every command was
    // answered, and the second bound then makes both states equal.
    for (int i = 0; i < count && i < commands.size(); ++i) {
        const QStringList words = commands.at(i).split(u' ');
        if (words.at(0) == u"delete") {
            contacts.remove(words.at(1));
        } else {
            // Adds and edits both set the generation, so "add k3 0" followed by "edit k3 1" leaves
            // k3 at 1.
            contacts.insert(words.at(1), words.at(2).toInt());
        }
    }
    return contacts;
}

QString describe(const QMap<QString, int>& contacts) {
    QStringList parts;
    for (auto it = contacts.begin(); it != contacts.end(); ++it)
        parts += it.key() + u'@' + QString::number(it.value());
    return parts.join(u' ');
}

}  // namespace

// A minimum of 2 makes the half in batch() at least 1, so a batch is never empty and run() has a
// nonzero bound for its random wait.
CrashRounds::CrashRounds(QString driver, QString dataPath, QString openCommand, int longestBatch)
    : driver_(std::move(driver)),
      path_(std::move(dataPath)),
      openCommand_(std::move(openCommand)),
      longestBatch_(qMax(2, longestBatch)) {}

// Tracks its own commands in afterAll, so an edit or delete names a contact that exists at that
// point of the batch. The members stay untouched, since the kill may cut the batch short.
QStringList CrashRounds::batch(QRandomGenerator& random, QMap<QString, int>& afterAll) const {
    QStringList commands;
    afterAll = contacts_;
    int next = nextTag_;
    const int half = longestBatch_ / 2;
    // With longestBatch_ at 50, half is 25 and bounded(26) gives 0 to 25, so the length is 25 to
    // 50.
    const int length =
        half + static_cast<int>(random.bounded(static_cast<quint32>(longestBatch_ - half + 1)));
    for (int i = 0; i < length; ++i) {
        const QStringList live = afterAll.keys();
        // Below four contacts it always adds, which also keeps the pick below from an empty list.
        // Otherwise 0 to 3 adds, 4 to 7 edits, and 8 or 9 deletes.
        const quint32 choice = live.size() < 4 ? 0 : random.bounded(10);
        if (choice < 4) {
            const QString tag = QStringLiteral("k%1").arg(next++);
            commands += QStringLiteral("add %1 0").arg(tag);
            afterAll.insert(tag, 0);
        } else {
            const QString& tag =
                live.at(static_cast<qsizetype>(random.bounded(static_cast<quint32>(live.size()))));
            if (choice < 8) {
                const int generation = afterAll.value(tag) + 1;
                commands += QStringLiteral("edit %1 %2").arg(tag).arg(generation);
                afterAll.insert(tag, generation);
            } else {
                commands += QStringLiteral("delete %1").arg(tag);
                afterAll.remove(tag);
            }
        }
    }
    return commands;
}

// Empty when the file at `path` is sound and holds the first `reported` commands' work,
// or that plus the next command's.
QString CrashRounds::check(const QString& path, const QStringList& commands, int reported) const {
    const StoredContacts stored = StoredContacts::read(path);
    if (!stored.readable) return QStringLiteral("the file cannot be read");
    if (stored.integrity != u"ok") return QStringLiteral("integrity_check: ") + stored.integrity;
    if (!stored.brokenRows.isEmpty())
        return QStringLiteral("half-written rows: ") + stored.brokenRows.join(u", ");
    if (stored.duplicates > 0) return QStringLiteral("a contact stored twice");
    const auto done = applied(contacts_, commands, reported);
    // The kill can fall between a save and its answer, so with 3 reported the contacts after
    // either 3 or 4 commands are accepted.
    const auto withNext = applied(contacts_, commands, reported + 1);
    if (stored.generationOf == done || stored.generationOf == withNext) return QString();
    return QStringLiteral("after %1 saves reported done the file holds [%2], expected [%3]")
        .arg(reported)
        .arg(describe(stored.generationOf), describe(done));
}

CrashRounds::Outcome CrashRounds::run(QRandomGenerator& random, const QString& snapshotFolder) {
    Outcome outcome;
    DriverProcess driver(driver_);
    if (!driver.start() || driver.ask(openCommand_) != u"opened") {
        outcome.problem = QStringLiteral("the driver did not open the file");
        return outcome;
    }
    QMap<QString, int> afterAll;
    const QStringList commands = batch(random, afterAll);
    driver.send(commands);

    // Let it work for a random number of saves and a random part of the next one.
    const int waitFor = static_cast<int>(random.bounded(static_cast<quint32>(commands.size())));
    QStringList answers;
    while (answers.size() < waitFor) {
        const QString line = driver.nextLine(10000);
        if (line.isEmpty()) break;
        answers += line;
    }
    QThread::usleep(random.bounded(4000u));

    QString snapshotPath;
    int reportedAtSnapshot = 0;
    if (!snapshotFolder.isEmpty()) {
        ::kill(static_cast<pid_t>(driver.processId()), SIGSTOP);
        answers += driver.linesSoFar();
        reportedAtSnapshot = static_cast<int>(answers.size());
        // QFile::copy does not overwrite, so the copies of an earlier round have to go first.
        QDir(snapshotFolder).removeRecursively();
        QDir().mkpath(snapshotFolder);
        snapshotPath = snapshotFolder + QStringLiteral("/data.mdb");
        QFile::copy(path_ + QStringLiteral("-journal"), snapshotPath + QStringLiteral("-journal"));
        QFile::copy(path_, snapshotPath);
        outcome.snapshotHadJournal = QFile::exists(snapshotPath + QStringLiteral("-journal"));
    }
    ::kill(static_cast<pid_t>(driver.processId()), SIGKILL);
    // Waits for the killed process to end, so its last answers can be collected and the file no
    // longer changes.
    driver.kill();
    answers += driver.linesSoFar();
    // Looked up before check() reads the file, because opening it can roll the journal back and
    // remove it.
    outcome.hotJournal = QFile::exists(path_ + QStringLiteral("-journal"));

    // Answers come in command order, so answer i belongs to command i. On an early return
    // contacts_ and nextTag_ keep their values.
    for (qsizetype i = 0; i < answers.size(); ++i) {
        if (answers.at(i) != u"done") {
            outcome.problem = commands.value(i) + QStringLiteral(" -> ") + answers.at(i);
            return outcome;
        }
    }
    outcome.reportedDone = static_cast<int>(answers.size());
    if (!snapshotPath.isEmpty()) {
        if (const QString problem = check(snapshotPath, commands, reportedAtSnapshot);
            !problem.isEmpty()) {
            outcome.problem = QStringLiteral("power-cut copy: ") + problem;
            return outcome;
        }
    }
    outcome.problem = check(path_, commands, outcome.reportedDone);
    if (!outcome.problem.isEmpty()) return outcome;

    // What the file holds now is where the next round starts.
    contacts_ = StoredContacts::read(path_).generationOf;
    // Counts the adds the kill prevented too, so later rounds use new tags: "add k12 0" raises
    // nextTag_ to at least 13.
    for (const QString& command : commands) {
        const QStringList words = command.split(u' ');
        if (words.at(0) == u"add") nextTag_ = qMax(nextTag_, words.at(1).mid(1).toInt() + 1);
    }
    outcome.ok = true;
    return outcome;
}

}  // namespace corvilo::test
