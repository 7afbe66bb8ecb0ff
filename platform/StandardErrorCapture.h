#pragma once

#include <QByteArray>
#include <functional>

#include "Seam.h"

namespace corvilo::platform {

// Keeps what a library writes to the process's standard error and standard output off the
// terminal: a library that reports its faults by printing them (mdbtools' libmdb does, on
// both, blank lines among them) runs inside capture(),
// and the caller decides whether the text belongs in its own message. The descriptor is
// the process's: while a capture runs, whatever any thread writes there is captured, so
// calls are kept short (one library call each) and made on the thread that does the work.
class StandardErrorCapture {
public:
    using Runner = Seam<QByteArray(const std::function<void()>&)>;

    // Runs `work` with file descriptors 1 and 2 sent to a file in memory and gives back what was
    // written there (at most kLimit bytes, the first ones). Where the descriptor cannot be
    // redirected, `work` runs all the same, writing where standard error goes.
    static QByteArray capture(const std::function<void()>& work) { return seam()(work); }

    static constexpr qsizetype kLimit = 4096;

    // Redirects and reads back; tests override it.
    static Runner& seam();
};

}  // namespace corvilo::platform
