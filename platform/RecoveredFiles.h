#pragma once

#include <QString>
#include <QStringList>

#include "Result.h"

namespace corvilo::platform {

// A folder of our own for files that must be moved out of the way but never deleted: a
// journal left beside a data file that is gone, or copies taken before SQLite may change
// a file. $XDG_STATE_HOME/corvilo/recovered (usually ~/.local/state/corvilo/recovered),
// outside the folders the uninstaller removes, so that it never stands in their way. The
// folders are 0700 and the files in them 0600, like the data file they come from.
class RecoveredFiles {
public:
    static QString folder();

    // A new, empty folder below folder() for one occasion, named by the time.
    static Result makeFolder(QString& made);

    // Moves each file that exists into a new folder of its own (rename, or a synced copy
    // and a delete across file systems). `moved` lists the names moved and `where` the
    // folder; nothing is made when none of the files exists. A file that stays where it
    // was, copied or not, is a failure.
    static Result moveAside(const QStringList& nativeFiles, QStringList& moved, QString& where);

    // A folder below folder() that holds copies of exactly `nativeFiles` (by their names)
    // with the same bytes, as copyInto() left them for an earlier occasion; empty for none.
    // Taking the same copies again would only add another set of them.
    static QString findCopies(const QStringList& nativeFiles);

    // Copies a file into `folder`, synced to the disk before it returns.
    static Result copyInto(const QString& nativeFile, const QString& folder);

    // Puts the copy `copy` back at `original`, written beside it and renamed into place.
    static Result putBack(const QString& copy, const QString& original);
};

}  // namespace corvilo::platform
