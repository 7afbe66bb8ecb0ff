#pragma once

#include <QtGlobal>
#include <functional>

#include "Seam.h"

namespace corvilo {

// The wait for the dialer's call window "通話中" after a call request: up to 32,767 tries,
// each processing the pending window events and then looking for the window once. The
// tries are bounded by count, not by time; each try is paced to about 1.2 ms (it waits up
// to about 1 ms for an event), so the wait costs little processor time and ends within
// about 40 s unless the lookups themselves take longer.
//
// Other handlers run during the wait, another dial included; each wait has its own counter.
class CallWindowWait {
public:
    // The largest value of the signed 16-bit counter, and the limit of the wait.
    static constexpr qint16 kMostTries = 32767;

    // One try's processing of pending events. Only overrides: the real pacing is each
    // wait's own. Tests override it to run the tries quickly.
    using Pace = corvilo::platform::Seam<void()>;
    static Pace& pace();

    // Runs the wait and returns the counter as it ended: below kMostTries when the window
    // was found. `goOn`, when given, is asked after every try; the wait ends early when it
    // says no (the main window was closed, and the program is ending).
    static qint16 run(const std::function<bool()>& goOn = {});

    static bool windowFound(qint16 counter) { return counter < kMostTries; }
};

}  // namespace corvilo
