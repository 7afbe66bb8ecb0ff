#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "Result.h"

namespace corvilo::data {

// Keeps a hot journal or a write-ahead log from leaving a data file worse than it was
// found. SQLite rolls a journal left by an interrupted save back into the file when it
// first reads it, and reads the frames of a -wal beside the file as its pages (whatever
// journal mode the file's header names; switching back to the rollback journal then writes
// them in). One that belongs to another file (copied in beside it, or left from a file
// since replaced) destroys the file that way, or mixes in the other file's contacts. So one
// that is told to be another file's is never applied; otherwise, before the file is opened,
// the file and what lies beside it are copied into a folder of our own (RecoveredFiles);
// after the open and a check of the whole file, the copies go when the check passed, and
// are put back when it failed. A failed open keeps one set of copies: a later open of the
// same bytes uses that set again.
class JournalGuard {
public:
    explicit JournalGuard(QString dataFile);

    // Copies the file and its journal or log aside when SQLite would apply them; fails,
    // with nothing opened or changed, when one is another file's or the copies cannot be
    // made.
    platform::Result prepare();
    // A hot journal or a log was found and the copies are taken.
    bool active() const { return !copies_.isEmpty(); }

    // After the open and its check `checked`: success drops the copies; a failure closes
    // the file (`closeFile`), puts the file and its journal back as they were found,
    // keeps the copies and returns a message that names them.
    platform::Result finish(const platform::Result& checked,
                            const std::function<void()>& closeFile);

    // Whether SQLite would roll a journal back into the file on reading it, asked through
    // a read-only connection, which reports such a journal instead of applying it.
    static bool hasHotJournal(const QString& dataFile);
    // Whether a write-ahead log lies beside the file with frames SQLite would read.
    static bool hasLog(const QString& dataFile);

    // Whether a journal was written for this very file as it is now: the copy of page 1 it
    // holds carries the file's change counter, or the one just before it (the interrupted
    // save may have written page 1 already). A journal from another file has no such tie.
    enum class Belonging { Matches, Foreign, Unknown };
    static Belonging belongsToFile(const QString& dataFile, const QString& journal);
    // The same for a write-ahead log. Its frames of page 1 carry the change counter the
    // file had when the log began, plus one, or the file's own once they were checkpointed;
    // a log without page 1 never changed the file's size, so every commit in it names the
    // file's page count. A page size other than the file's is another file's too.
    static Belonging logBelongsToFile(const QString& dataFile, const QString& log);

private:
    QString file_;
    QString journal_;
    QString log_;
    QStringList applied_;  // the journal or log the copies are taken for
    QString copies_;

    platform::Result takeCopies();
};

}  // namespace corvilo::data
