#pragma once

#include <QStringList>

#include "CommandStreams.h"

namespace corvilo::exchange {

// CorviloExchange's command line: `CorviloExchange SUBCOMMAND ARGS…`. Each subcommand
// (import, export, account, sync) is one entry of a table (name, one-line description,
// handler), so a new one is one entry; all share one usage text, `--help` (exit 0) and the
// exit statuses of ExitStatus.
class CommandLine {
public:
    using Handler = int (*)(const QStringList& arguments, CommandStreams& streams);
    struct Subcommand {
        QStringView name;
        QStringView summary;
        Handler run;
    };

    // `arguments` without the program name.
    static int run(const QStringList& arguments, CommandStreams& streams);
    static QString usage();
    static bool isSubcommand(const QString& word);
};

}  // namespace corvilo::exchange
