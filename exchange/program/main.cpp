// CorviloExchange: with arguments, the command line; without, the window.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

#include "CommandLine.h"
#include "ExchangeWindow.h"
#include "Fonts.h"
#include "ProgramTitle.h"
#include "QtTranslations.h"

namespace {

int runCommandLine(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(corvilo::exchange::kProgramTitle.toString());
    corvilo::platform::QtTranslations::install(application);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        err << QStringLiteral("無法讀取標準輸入。") << "\n";
        return corvilo::exchange::kFailed;
    }
    corvilo::exchange::CommandStreams streams{out, err, in, isatty(STDERR_FILENO) == 1};
    return corvilo::exchange::CommandLine::run(application.arguments().mid(1), streams);
}

}  // namespace

int main(int argc, char* argv[]) {
    // A file size limit makes a write fail with EFBIG, which the export reports and cleans
    // up after, instead of killing the program with a half-written temporary file.
    signal(SIGXFSZ, SIG_IGN);
    // One argument that names a file, as the file manager passes it: the window, ready to
    // import that file. Anything else is the command line.
    const bool openFile =
        argc == 2 && argv[1][0] != '-' && QFileInfo::exists(QFile::decodeName(argv[1])) &&
        !corvilo::exchange::CommandLine::isSubcommand(QString::fromLocal8Bit(argv[1]));
    if (argc > 1 && !openFile) return runCommandLine(argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(corvilo::exchange::kProgramTitle.toString());
    QApplication::setDesktopFileName(QStringLiteral("corvilo-exchange"));
    corvilo::platform::Fonts::installForProgram();
    corvilo::platform::QtTranslations::install(application);
    corvilo::exchange::ExchangeWindow window;
    if (openFile) window.openForImport(QFile::decodeName(argv[1]));
    window.show();
    return QApplication::exec();
}
