#pragma once

#include <QString>
#include <functional>

#include "Result.h"

namespace corvilo::data {

// Keeps a hot journal from leaving a data file worse than it was found. SQLite rolls a
// journal left by an interrupted save back into the file when it first reads it; a
// journal that belongs to another file (copied in beside it, or left from a file since
// deleted) destroys the file that way. So, before the file is opened, the file and its
// journal are copied into a folder of our own (RecoveredFiles); after the open and a check
// of the whole file, the copies go when the check passed, and are put back when it failed.
class JournalGuard {
public:
    explicit JournalGuard(QString dataFile);

    // Copies the file and its journal aside when SQLite would roll the journal back;
    // fails, with nothing opened or changed, when the copies cannot be made.
    platform::Result prepare();
    // A hot journal was found and the copies are taken.
    bool active() const { return !copies_.isEmpty(); }

    // After the open and its check `checked`: success drops the copies; a failure closes
    // the file (`closeFile`), puts the file and its journal back as they were found,
    // keeps the copies and returns a message that names them.
    platform::Result finish(const platform::Result& checked,
                            const std::function<void()>& closeFile);

    // Whether SQLite would roll a journal back into the file on reading it, asked through
    // a read-only connection, which reports such a journal instead of applying it.
    static bool hasHotJournal(const QString& dataFile);

    // Whether a journal was written for this very file as it is now: the copy of page 1 it
    // holds carries the file's change counter, or the one just before it (the interrupted
    // save may have written page 1 already). A journal from another file has no such tie.
    enum class Belonging { Matches, Foreign, Unknown };
    static Belonging belongsToFile(const QString& dataFile, const QString& journal);

private:
    QString file_;
    QString journal_;
    QString copies_;
};

}  // namespace corvilo::data
