#pragma once

#include <QString>
#include <QStringList>

#include "Result.h"
#include "Seam.h"

namespace platform {

// What a command line starts: one program and its arguments.
struct StartPlan {
    QString program;
    QStringList arguments;
};

// What a caller asked to start: a command line, or one program path taken whole.
struct StartRequest {
    enum class Kind { CommandLine, Program };
    Kind kind = Kind::CommandLine;
    QString commandLine;  // the command line, or the program path
    int windowStyle = 1;
};

// Starts a command line with a window style and does not wait for it, as the Windows call
// does. Nothing goes through a shell:
//   "Explorer <uri>"  opens the URI with the desktop's opener, `xdg-open`, the URI as one
//                     argument (the whole rest of the line, blanks included);
//   anything else     is one program path (a native or a Windows-style path), started
//                     with no arguments; its blanks never split it.
// The window style (1 normal with the focus, 2 minimized with the focus) is left to the
// desktop: a started program places its own windows here.
class ProgramStarter {
public:
    static constexpr int kNormalFocus = 1;
    static constexpr int kMinimizedFocus = 2;

    using Handler = Seam<Result(const StartRequest&)>;

    // Starts the command line; fails, with the reason, when the program cannot be started.
    static Result start(const QString& commandLine, int windowStyle);

    // Starts one program by its path, with no arguments, whatever the path holds.
    static Result startProgram(const QString& programPath, int windowStyle);

    // Starts what a request asks for, without waiting; tests override it.
    static Handler& seam();

    // The program and arguments a command line stands for.
    static StartPlan plan(const QString& commandLine);
};

}  // namespace platform
