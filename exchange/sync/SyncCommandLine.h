#pragma once

#include <QIODevice>
#include <QStringList>
#include <QTextStream>

namespace corvilo::sync {

// CorviloExchange's sync commands, for scripts and the systemd timer:
//   account add NAME --url URL --user USER --password-stdin [--book HREF]
//               [--accept-fingerprint SHA256] [--allow-insecure]
//   account list
//   account remove NAME
//   sync [--account NAME] [--file PATH]
// `arguments` start with the command ("account" or "sync"). Returns the exit status: 0
// done (in sync), 1 a failure, 2 a usage error. One line of summary per account on `out`,
// messages on `err`.
int runSyncCommandLine(const QStringList& arguments, QIODevice& in, QTextStream& out,
                       QTextStream& err);

// Whether the command line names one of these commands.
bool isSyncCommand(const QStringList& arguments);

}  // namespace corvilo::sync
