#pragma once

#include <QStringList>

#include "CommandStreams.h"

namespace corvilo::sync {

// CorviloExchange's account and sync subcommands, for scripts and the systemd timer:
//   account add NAME --url URL --user USER --password-stdin [--book HREF]
//               [--accept-fingerprint SHA256] [--allow-insecure]
//   account list
//   account remove NAME [--file PATH]
//   sync [--account NAME] [--file PATH]
// `arguments` follow the subcommand's name. They return the command line's exit status
// (exchange::ExitStatus; a sync's 0 means in step). One line of summary per account on
// `out`, messages on `err`; `account add` reads the password from `in`.
int runAccountCommand(const QStringList& arguments, exchange::CommandStreams& streams);
int runSyncCommand(const QStringList& arguments, exchange::CommandStreams& streams);

}  // namespace corvilo::sync
