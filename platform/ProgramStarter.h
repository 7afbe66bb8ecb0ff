#pragma once

#include <QString>
#include <QStringList>

#include "Result.h"
#include "Seam.h"

namespace corvilo::platform {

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
//                     argument (the whole rest of the line, blanks included), once the
//                     desktop names a handler for the URI's scheme;
//   anything else     is one program path (a native or a Windows-style path), started
//                     with no arguments; its blanks never split it.
// The window style (1 normal with the focus, 2 minimized with the focus) is left to the
// desktop: a started program places its own windows here.
class ProgramStarter {
public:
    static constexpr int kNormalFocus = 1;
    static constexpr int kMinimizedFocus = 2;

    // Only overrides: the real start needs more than the request (the later failure).
    using Handler = Seam<Result(const StartRequest&)>;

    // Told, after start() returned, that the opener found nothing to open the URI with.
    using LaterFailure = std::function<void(const Result&)>;

    // Starts the command line; fails, with the reason, when the program cannot be started
    // or no handler of the URI's scheme is registered. An opener that then ends with
    // xdg-open's "no method available" (3) or "action failed" (4) calls `laterFailure`.
    static Result start(const QString& commandLine, int windowStyle,
                        const LaterFailure& laterFailure = {});

    // Waits until every opener started so far has ended; false when some still runs.
    static bool waitForOpeners(int msecs);

    // Starts one program by its path, with no arguments, whatever the path holds.
    static Result startProgram(const QString& programPath, int windowStyle);

    // Starts what a request asks for, without waiting; tests override it.
    static Handler& seam();

    // The program and arguments a command line stands for.
    static StartPlan plan(const QString& commandLine);
};

}  // namespace corvilo::platform
