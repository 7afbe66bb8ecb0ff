// What a library writes to standard error while it runs in a capture: kept from the
// terminal, handed back, and standard error where it was afterwards.
#include <unistd.h>

#include <QFile>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <functional>

#include "StandardErrorCapture.h"

using corvilo::platform::StandardErrorCapture;

namespace {

void writeRaw(const QByteArray& text) {
    QCOMPARE(::write(STDERR_FILENO, text.constData(), static_cast<size_t>(text.size())),
             static_cast<ssize_t>(text.size()));
}

// Runs `work` with descriptor 2 sent to a file of the test's own, as a terminal stands in
// for it, and gives back what reached that file.
QByteArray reachingTheTerminal(const std::function<void()>& work, int fd = STDERR_FILENO) {
    QTemporaryFile terminal;
    if (!terminal.open()) return "cannot make the file";
    std::FILE* stream = fd == STDERR_FILENO ? stderr : stdout;
    std::fflush(stream);
    const int saved = ::dup(fd);
    ::dup2(terminal.handle(), fd);
    work();
    std::fflush(stream);
    ::dup2(saved, fd);
    ::close(saved);
    QFile written(terminal.fileName());
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray("unreadable");
}

}  // namespace

class tst_StandardErrorCapture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsTheLinesOffTheTerminal_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("write(2)") << 0;
        QTest::newRow("stdio, as libmdb prints") << 1;
    }

    void keepsTheLinesOffTheTerminal() {
        QFETCH(int, way);
        QByteArray captured;
        const QByteArray terminal = reachingTheTerminal([&] {
            writeRaw("before\n");
            captured = StandardErrorCapture::capture([way] {
                if (way == 0) {
                    writeRaw("Unable to read table MSysObjects\n");
                } else {
                    std::fprintf(stderr, "Unable to read table %s\n", "MSysObjects");
                }
            });
            writeRaw("after\n");
        });
        QCOMPARE(captured, QByteArray("Unable to read table MSysObjects\n"));
        QCOMPARE(terminal, QByteArray("before\nafter\n"));
    }

    // libmdb prints blank lines to standard output, through stdio's buffer: they are the
    // capture's too, and the program's own report on standard output stays as it is.
    void standardOutputIsCapturedToo() {
        QByteArray captured;
        const QByteArray output = reachingTheTerminal(
            [&] {
                std::printf("report 1\n");
                captured = StandardErrorCapture::capture([] { std::printf("\n\n"); });
                std::printf("report 2\n");
            },
            STDOUT_FILENO);
        QCOMPARE(captured, QByteArray("\n\n"));
        QCOMPARE(output, QByteArray("report 1\nreport 2\n"));
    }

    void nestedCapturesEachKeepTheirOwn() {
        QByteArray outer;
        QByteArray inner;
        const QByteArray terminal = reachingTheTerminal([&] {
            outer = StandardErrorCapture::capture([&] {
                writeRaw("outer 1\n");
                inner = StandardErrorCapture::capture([] { writeRaw("inner\n"); });
                writeRaw("outer 2\n");
            });
        });
        QCOMPARE(inner, QByteArray("inner\n"));
        QCOMPARE(outer, QByteArray("outer 1\nouter 2\n"));
        QCOMPARE(terminal, QByteArray());
    }

    // A library that prints page after page gives back its first lines only, and nothing
    // of it reaches the terminal.
    void longOutputIsCutToItsStart() {
        const QByteArray line = "offset 1495040 is beyond EOF\n";
        QByteArray captured;
        const QByteArray terminal = reachingTheTerminal([&] {
            captured = StandardErrorCapture::capture([&] {
                for (int i = 0; i < 1000; ++i) writeRaw(line);
            });
        });
        QCOMPARE(captured.size(), StandardErrorCapture::kLimit);
        QVERIFY(captured.startsWith(line + line));
        QCOMPARE(terminal, QByteArray());
    }
};

QTEST_GUILESS_MAIN(tst_StandardErrorCapture)
#include "tst_StandardErrorCapture.moc"
