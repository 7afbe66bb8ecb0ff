#pragma once

#include <QStringList>
#include <QTextStream>

namespace corvilo::exchange {

// CorviloExchange's command line: `CorviloExchange SUBCOMMAND ARGS…`. Each subcommand is
// one entry of a table (name, one-line description, handler), so a new one is one entry.
// Exit status 0 for success, 1 for a refused or failed run, 2 for a usage error; messages
// go to `err`, the one-line summary to `out`, a progress line to `err` when it is a terminal.
class CommandLine {
public:
    enum ExitStatus { kSuccess = 0, kFailed = 1, kUsage = 2 };

    struct Streams {
        QTextStream& out;
        QTextStream& err;
        bool errIsTerminal = false;
    };

    using Handler = int (*)(const QStringList& arguments, Streams& streams);
    struct Subcommand {
        QStringView name;
        QStringView summary;
        Handler run;
    };

    // `arguments` without the program name.
    static int run(const QStringList& arguments, Streams& streams);
    static QString usage();
    static bool isSubcommand(const QString& word);
};

}  // namespace corvilo::exchange
