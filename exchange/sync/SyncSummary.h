#pragma once

#include <QString>
#include <QStringList>

namespace corvilo::sync {

// What one sync did.
struct SyncSummary {
    int sent = 0;          // cards written to the server, new or changed
    int received = 0;      // contacts added or changed here from the server
    int deletedHere = 0;   // contacts deleted here, deleted on the server
    int deletedThere = 0;  // cards deleted on the server, deleted here
    int conflicts = 0;     // changed on both sides: both versions kept
    int linked = 0;        // equal contact and card found and linked, not duplicated
    QStringList problems;  // cards that could not be taken, each with why
    int heldDeletes = 0;   // deletes here the sync held back, for the user to confirm

    // One line, as the command line prints it.
    QString line() const;
};

}  // namespace corvilo::sync
