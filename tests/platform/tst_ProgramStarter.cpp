/*
 * Checks how ProgramStarter reads a command line, what a handler set on its seam receives, and how
 * real starts succeed or fail. For real starts, FakeTools supplies small programs whose received
 * arguments are read back afterwards. start() opens the text after "Explorer " with xdg-open,
 * while startProgram() takes its whole text as one path. An opener can fail after start() has
 * returned, so the tests wait for openers before they count late reports.
 */
#include <QDir>
#include <QTest>

#include "FakeTools.h"
#include "ProgramStarter.h"
#include "TemporaryPrefix.h"

using namespace corvilo::test;

using corvilo::platform::ProgramStarter;
using corvilo::platform::StartPlan;
using corvilo::platform::StartRequest;

// Starting a command line or a program: what each stands for, the seam, and real starts
// of stand-in programs, never through a shell.
class tst_ProgramStarter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void plan_data();
    void plan();
    void handlerSeesEachKindOfStart();
    void explorerOpensTheUriAsOneArgument_data();
    void explorerOpensTheUriAsOneArgument();
    void openerReportsAMissingHandler_data();
    void openerReportsAMissingHandler();
    void programPathStartsWhole_data();
    void programPathStartsWhole();
    void programPathIsNeverACommandLine();
    void relativeProgramPathIsNotRun_data();
    void relativeProgramPathIsNotRun();
    void missingProgramFails_data();
    void missingProgramFails();

private:
    // Held by pointer so that init() can make a new prefix for each test, and cleanup() can
    // destroy it, which also restores CORVILO_PREFIX.
    std::unique_ptr<TemporaryPrefix> prefix_;
};

// QtTest calls this before every data row as well, so files made for one row are gone in the next.
void tst_ProgramStarter::init() {
    prefix_ = std::make_unique<TemporaryPrefix>();
    QVERIFY(prefix_->isValid());
}

void tst_ProgramStarter::cleanup() {
    prefix_.reset();
}

void tst_ProgramStarter::plan_data() {
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("Explorer and a URI")
        << QStringLiteral("Explorer https://corvilo.example.org/") << QStringLiteral("xdg-open")
        << QStringList{QStringLiteral("https://corvilo.example.org/")};
    // Quote, semicolon and blanks arrive unchanged in a list of one entry; nothing is split or
    // unquoted.
    QTest::newRow("the rest is one argument, blanks and all")
        << QStringLiteral("Explorer mailto:a b\"; rm -rf ~") << QStringLiteral("xdg-open")
        << QStringList{QStringLiteral("mailto:a b\"; rm -rf ~")};
    QTest::newRow("any letter case of Explorer")
        << QStringLiteral("explorer x") << QStringLiteral("xdg-open")
        << QStringList{QStringLiteral("x")};
    // Without the word Explorer the whole text is the program, so "--help" is part of its name and
    // the argument list is empty. Splitting at blanks would break a path such as "/opt/sys
    // info/run tool".
    QTest::newRow("a native program path")
        << QStringLiteral("/opt/sys info/run tool --help")
        << QStringLiteral("/opt/sys info/run tool --help") << QStringList();
    // The word must stand alone: here "X" follows it directly, so this is an ordinary program
    // name.
    QTest::newRow("a name starting with Explorer is a program")
        << QStringLiteral("ExplorerX") << QStringLiteral("ExplorerX") << QStringList();
}

void tst_ProgramStarter::plan() {
    QFETCH(QString, commandLine);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const StartPlan planned = ProgramStarter::plan(commandLine);
    QCOMPARE(planned.program, program);
    QCOMPARE(planned.arguments, arguments);
}

void tst_ProgramStarter::handlerSeesEachKindOfStart() {
    std::vector<StartRequest> seen;
    // The handler stands in place of the real start, and its result is what the caller gets. That
    // is why startProgram() succeeds below with a text of the kind that
    // programPathIsNeverACommandLine() shows failing.
    const corvilo::platform::ScopedOverride recording(
        ProgramStarter::seam(), [&seen](const StartRequest& request) {
            seen.push_back(request);
            return corvilo::platform::Result::success();
        });
    QVERIFY(ProgramStarter::start(QStringLiteral("Explorer mailto:x"), 2).ok());
    QVERIFY(ProgramStarter::startProgram(QStringLiteral("Explorer mailto:x"), 1).ok());
    QCOMPARE(seen.size(), std::size_t(2));
    QCOMPARE(seen[0].kind, StartRequest::Kind::CommandLine);
    QCOMPARE(seen[0].windowStyle, 2);
    QCOMPARE(seen[1].kind, StartRequest::Kind::Program);
    // The text reaches the handler unsplit for a program too; only `kind` tells it how the text is
    // to be read.
    QCOMPARE(seen[1].commandLine, QStringLiteral("Explorer mailto:x"));
    QCOMPARE(seen[1].windowStyle, 1);
}

void tst_ProgramStarter::explorerOpensTheUriAsOneArgument_data() {
    QTest::addColumn<QString>("uri");
    QTest::newRow("web address") << QStringLiteral("https://corvilo.example.org/");
    // A shell would split this text or run parts of it; it must come out as the same single
    // argument.
    QTest::newRow("blanks and shell characters") << QStringLiteral("mailto:a b;$(touch x)`y`|z");
}

void tst_ProgramStarter::explorerOpensTheUriAsOneArgument() {
    QFETCH(QString, uri);
    FakeTools tools;
    // xdg-mime has to name a handler, otherwise start() fails before it reaches xdg-open.
    QVERIFY(tools.add(QStringLiteral("xdg-mime"), QByteArrayLiteral("handler.desktop\n")));
    QVERIFY(tools.add(QStringLiteral("xdg-open")));
    const corvilo::platform::Result started =
        ProgramStarter::start(QStringLiteral("Explorer ") + uri, 2);
    QVERIFY2(started.ok(), qPrintable(started.error()));
    QCOMPARE(tools.argumentsOf(QStringLiteral("xdg-open")), QStringList{uri});
    // Lets the opener end before the test returns, so it does not run on into the next one.
    QVERIFY(ProgramStarter::waitForOpeners(10000));
}

void tst_ProgramStarter::openerReportsAMissingHandler_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QByteArray>("registered");  // what xdg-mime names
    QTest::addColumn<int>("openerExit");
    // `started` is what start() itself returns; `toldLater` says whether the callback hears of a
    // failure after the opener has exited.
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("toldLater");
    // start() refuses at once when xdg-mime prints nothing. The exit code 0 plays no part, since
    // xdg-open is not run.
    QTest::newRow("nothing registered for mailto")
        << QStringLiteral("mailto:a@b.c") << QByteArray() << 0 << false << false;
    QTest::newRow("nothing registered for https")
        << QStringLiteral("https://x/") << QByteArray() << 0 << false << false;
    QTest::newRow("handler opens it")
        << QStringLiteral("mailto:a@b.c") << QByteArrayLiteral("m.desktop\n") << 0 << true << false;
    // By now start() has already returned success, so exit code 3, like 4 in the next row, can be
    // reported only through the callback.
    QTest::newRow("opener: no method available")
        << QStringLiteral("mailto:a@b.c") << QByteArrayLiteral("m.desktop\n") << 3 << true << true;
    QTest::newRow("opener: action failed")
        << QStringLiteral("https://x/") << QByteArrayLiteral("w.desktop\n") << 4 << true << true;
    // Exit code 1 is not passed on, so the callback stays silent although the opener failed.
    QTest::newRow("opener: another error is not a missing handler")
        << QStringLiteral("https://x/") << QByteArrayLiteral("w.desktop\n") << 1 << true << false;
}

void tst_ProgramStarter::openerReportsAMissingHandler() {
    QFETCH(QString, uri);
    QFETCH(QByteArray, registered);
    QFETCH(int, openerExit);
    QFETCH(bool, started);
    QFETCH(bool, toldLater);
    FakeTools tools;
    QVERIFY(tools.add(QStringLiteral("xdg-mime"), registered));
    QVERIFY(tools.add(QStringLiteral("xdg-open"), QByteArray(), openerExit));
    // The callback writes here by reference, so the list must exist until the openers have
    // finished.
    QStringList later;
    const corvilo::platform::Result result = ProgramStarter::start(
        QStringLiteral("Explorer ") + uri, 2,
        [&later](const corvilo::platform::Result& failure) { later << failure.error(); });
    QCOMPARE(result.ok(), started);
    const QString scheme = uri.section(u':', 0, 0);
    QCOMPARE(tools.argumentsOf(QStringLiteral("xdg-mime")),
             QStringList({QStringLiteral("query"), QStringLiteral("default"),
                          QStringLiteral("x-scheme-handler/") + scheme}));
    // The callback can come only after the opener exits, so counting its calls before this wait
    // could miss one. With nothing started the wait succeeds as well.
    QVERIFY(ProgramStarter::waitForOpeners(10000));
    if (!started) {
        QVERIFY2(result.error().contains(scheme + u':'), qPrintable(result.error()));
        QVERIFY(!tools.wasStarted(QStringLiteral("xdg-open")));
    }
    QCOMPARE(later.size(), toldLater ? 1 : 0);
    if (toldLater) QVERIFY2(later[0].contains(scheme + u':'), qPrintable(later[0]));
}

void tst_ProgramStarter::programPathStartsWhole_data() {
    QTest::addColumn<QString>("where");      // below the prefix
    QTest::addColumn<QString>("pathGiven");  // "%1" stands for the prefix
    QTest::newRow("native path with blanks")
        << QStringLiteral("sys tools/info tool") << QStringLiteral("%1/sys tools/info tool");
    // "PROGRAM FILES" is matched to the folder ignoring case. No "MSINFO32.EXE" exists, so the
    // suffix is dropped and "msinfo32" is found.
    QTest::newRow("Windows-style path, any case, no .exe here")
        << QStringLiteral("drive_c/Program Files/msinfo32")
        << QStringLiteral("C:\\PROGRAM FILES\\MSINFO32.EXE");
    // The native folder is taken as written; only the last name goes through the .exe fallback.
    QTest::newRow("native folder and a Windows name")
        << QStringLiteral("tools/MSINFO32") << QStringLiteral("%1/tools/MSINFO32.EXE");
}

void tst_ProgramStarter::programPathStartsWhole() {
    QFETCH(QString, where);
    QFETCH(QString, pathGiven);
    const QString program = prefix_->native(where);
    // create() makes the folders and an empty file; writeTool() then writes the program to that
    // path.
    QVERIFY(prefix_->create(where));
    QVERIFY(FakeTools::writeTool(program));
    // Only native rows hold "%1"; arg() on a text without a marker would print a warning.
    const QString path = pathGiven.contains(u'%') ? pathGiven.arg(prefix_->path()) : pathGiven;
    const corvilo::platform::Result started = ProgramStarter::startProgram(path, 1);
    QVERIFY2(started.ok(), qPrintable(started.error()));
    QCOMPARE(FakeTools::argumentsAt(program),
             QStringList{QString()});  // no arguments: printf's one empty line
}

void tst_ProgramStarter::programPathIsNeverACommandLine() {
    FakeTools tools;
    QVERIFY(tools.add(QStringLiteral("xdg-open")));
    QVERIFY(!ProgramStarter::startProgram(QStringLiteral("Explorer https://x/"), 1).ok());
    // A process started by mistake would leave its trace a little later, so checking at once could
    // pass wrongly.
    QTest::qWait(200);
    QVERIFY(!tools.wasStarted(QStringLiteral("xdg-open")));
}

void tst_ProgramStarter::relativeProgramPathIsNotRun_data() {
    QTest::addColumn<QString>("programPath");
    QTest::newRow("bare name") << QStringLiteral("relative-tool");
    QTest::newRow("relative folder") << QStringLiteral("./relative-tool");
}

// A name that is not a full path would be looked up on $PATH or in the working folder.
void tst_ProgramStarter::relativeProgramPathIsNotRun() {
    QFETCH(QString, programPath);
    FakeTools tools;
    QVERIFY(tools.add(QStringLiteral("relative-tool")));
    // The working folder belongs to the whole process. It is put back before the checks, because a
    // failing QVERIFY returns from the function at once.
    const QString savedFolder = QDir::currentPath();
    // With the tool in the working folder, "./relative-tool" names a program that really could
    // run, so the failure must come from the path being relative and not from a missing file.
    QVERIFY(
        QDir::setCurrent(QFileInfo(tools.path(QStringLiteral("relative-tool"))).absolutePath()));
    const corvilo::platform::Result started = ProgramStarter::startProgram(programPath, 1);
    QDir::setCurrent(savedFolder);
    QVERIFY(!started.ok());
    // The message has to name the path as the caller gave it.
    QVERIFY2(started.error().contains(programPath), qPrintable(started.error()));
    QTest::qWait(200);
    QVERIFY(!tools.wasStarted(QStringLiteral("relative-tool")));
}

void tst_ProgramStarter::missingProgramFails_data() {
    QTest::addColumn<QString>("commandLine");
    // Chooses the entry point: startProgram() for a path, start() for a command line.
    QTest::addColumn<bool>("asProgram");
    QTest::newRow("no such program") << QStringLiteral("/nonexistent/tool") << true;
    QTest::newRow("empty path") << QString() << true;
    // The prefix is empty, so this maps to "drive_c/Tools/MSINFO32" below it, where there is no
    // file.
    QTest::newRow("a Windows-style path to nothing")
        << QStringLiteral("C:\\Tools\\MSINFO32.EXE") << true;
    QTest::newRow("no xdg-open") << QStringLiteral("Explorer https://x/") << false;
}

void tst_ProgramStarter::missingProgramFails() {
    QFETCH(QString, commandLine);
    QFETCH(bool, asProgram);
    // No tool is added, so neither xdg-mime nor xdg-open can be found for the Explorer row.
    FakeTools tools;  // an empty PATH
    const corvilo::platform::Result started = asProgram
                                                  ? ProgramStarter::startProgram(commandLine, 1)
                                                  : ProgramStarter::start(commandLine, 2);
    QVERIFY(!started.ok());
    QVERIFY(!started.error().isEmpty());
}

// Creates a QCoreApplication but needs no display. The event loop behind QTest::qWait() and
// process signals relies on that object, so the main without an application would not do here.
QTEST_GUILESS_MAIN(tst_ProgramStarter)
#include "tst_ProgramStarter.moc"
