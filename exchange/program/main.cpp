// CorviloExchange: with arguments, the command line; without, the window.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

#include "CommandLine.h"
#include "ExchangeWindow.h"
#include "Fonts.h"
#include "QtTranslations.h"
#include "SyncCommandLine.h"

int main(int argc, char* argv[]) {
    // A file size limit makes a write fail with EFBIG, which the export reports and cleans
    // up after, instead of killing the program with a half-written temporary file.
    signal(SIGXFSZ, SIG_IGN);
    // One argument that names a file, as the file manager passes it: the window, ready to
    // import that file. Anything else is the command line.
    const bool openFile =
        argc == 2 && argv[1][0] != '-' && QFileInfo::exists(QFile::decodeName(argv[1])) &&
        !corvilo::exchange::CommandLine::isSubcommand(QString::fromLocal8Bit(argv[1])) &&
        !corvilo::sync::isSyncCommand({QString::fromLocal8Bit(argv[1])});
    if (argc > 1 && !openFile) {
        QCoreApplication application(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Corvilo匯入匯出"));
        QTextStream out(stdout);
        QTextStream err(stderr);
        const QStringList arguments = application.arguments().mid(1);
        if (corvilo::sync::isSyncCommand(arguments)) {
            QFile in;
            in.open(stdin, QIODevice::ReadOnly);
            return corvilo::sync::runSyncCommandLine(arguments, in, out, err);
        }
        corvilo::exchange::CommandLine::Streams streams{out, err, isatty(STDERR_FILENO) == 1};
        return corvilo::exchange::CommandLine::run(application.arguments().mid(1), streams);
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvilo匯入匯出"));
    QApplication::setDesktopFileName(QStringLiteral("corvilo-exchange"));
    corvilo::platform::Fonts::installForProgram();
    corvilo::platform::QtTranslations::install(application);
    corvilo::exchange::ExchangeWindow window;
    if (openFile) window.openForImport(QFile::decodeName(argv[1]));
    window.show();
    return QApplication::exec();
}
