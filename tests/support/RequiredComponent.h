#pragma once

#include <QLatin1StringView>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <QtGlobal>

namespace corvilo::test {

// Under CI=true every component the tests use has been installed by tools/deps.sh on a
// new machine, so one that is missing is a fault of that list, not of the machine.
inline bool missingComponentFails() {
    const QString ci = qEnvironmentVariable("CI");
    return !ci.isEmpty() && ci != QLatin1StringView("false") && ci != QLatin1StringView("0");
}

// On the PATH, or where Debian puts tools for root (a user's PATH may lack them).
inline bool installed(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty() ||
           !QStandardPaths::findExecutable(program,
                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                .isEmpty();
}

inline QString missingComponentMessage(const QString& component) {
    return QStringLiteral("%1 is not installed (bash tools/deps.sh --test)").arg(component);
}

}  // namespace corvilo::test

// Ends the test when a real component it needs is missing, naming the component: skipped
// on a developer's machine, failed under CI. A macro, as QSKIP and QFAIL return from the
// test function.
#define CORVILO_REQUIRE_COMPONENT(present, component)                                         \
    do {                                                                                      \
        if (!(present)) {                                                                     \
            const QString corviloMissing = corvilo::test::missingComponentMessage(component); \
            if (corvilo::test::missingComponentFails()) QFAIL(qPrintable(corviloMissing));    \
            QSKIP(qPrintable(corviloMissing));                                                \
        }                                                                                     \
    } while (false)
