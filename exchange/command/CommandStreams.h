#pragma once

#include <QIODevice>
#include <QString>
#include <QTextStream>

namespace corvilo::exchange {

// What every subcommand of CorviloExchange's command line works with: the one-line summary
// goes to `out`, messages to `err`, a progress line to `err` when it is a terminal; `in` is
// the standard input (a password read with --password-stdin).
struct CommandStreams {
    QTextStream& out;
    QTextStream& err;
    QIODevice& in;
    bool errIsTerminal = false;
};

// The exit status of every subcommand: 0 for success (a sync: in step), 1 for a refused
// or failed run, 2 for a usage error.
enum ExitStatus : int { kSuccess = 0, kFailed = 1, kUsage = 2 };

}  // namespace corvilo::exchange
