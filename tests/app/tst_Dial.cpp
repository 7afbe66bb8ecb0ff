/*
 * Runs the dial command on a scripted desktop. A typical test fills the record's fields in a
 * DesktopScript, sets how the question, the request and the window lookup turn out, calls dial()
 * and checks what the script collected: log for the order of the steps, calls for the requests,
 * lookups and paces for the wait. The order is question, request, wait, message, and a No or a
 * refusal ends the chain at that point. The last test drops the scripted pacing to check timing
 * and event handling.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "DesktopScript.h"
#include "SpaceTrim.h"
#include "mainModuleDial.h"

using namespace corvilo;
using namespace corvilo::test;

using corvilo::data::kCName;
using corvilo::data::kEName;
using corvilo::data::kTp;
using corvilo::platform::WindowFinder;

namespace {

// Expected log lines, compared whole: a box is logged as its number, the title in brackets and the
// text, so a change to any of these fails the tests.
const QString kRefused = QStringLiteral("box 0 [Corvilo] 不能撥號, 請採取其他行動");
const QString kPickUp = QStringLiteral("box 64 [Corvilo] 請拿起電話筒!");
const QString kFront = QStringLiteral("main window to the front");

// The name goes in exactly as given, so its blanks must show in the logged question; an empty name
// gives "是否撥電話給?".
QString question(const QString& name) {
    return QStringLiteral("box 36 [Corvilo] 是否撥電話給") + name + u'?';
}

}  // namespace

// The dial command and DialNumber: the question, the request, the refusal, and the wait for
// the dialer's call window with its 32,767 tries.
class tst_Dial : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void trimSpaces_data();
    void trimSpaces();
    void nameAskedAndCalled_data();
    void nameAskedAndCalled();
    void numberIsTrimmed_data();
    void numberIsTrimmed();
    void requestCarriesTitleAndEmptyComment();
    void noCurrentRecordDoesNothing();
    void answerNoRequestsNothing();
    void refusedRequestStops();
    void callWindowFoundOnTry_data();
    void callWindowFoundOnTry();
    void nestedDialKeepsItsOwnCounter();
    void closingTheMainWindowEndsTheWait_data();
    void closingTheMainWindowEndsTheWait();
    void realPacingLetsHandlersRun();
};

void tst_Dial::initTestCase() {
    // requestCarriesTitleAndEmptyComment() expects this name in the request's applicationName.
    QCoreApplication::setApplicationName(QStringLiteral("Corvilo"));
}

// Only U+0020 at the two ends is removed. The rows with a tab, a line break, U+3000 or U+00A0
// would fail with QString::trimmed(), which strips those as well.
void tst_Dial::trimSpaces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("outer blanks") << QStringLiteral("  02 2345 6789  ")
                                  << QStringLiteral("02 2345 6789");
    QTest::newRow("only blanks") << QStringLiteral("   ") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("tab and line break stay")
        << QStringLiteral("\t12\n ") << QStringLiteral("\t12\n");
    QTest::newRow("ideographic space stays")
        << QStringLiteral("\u3000王 ") << QStringLiteral("\u3000王");
    QTest::newRow("no-break space stays") << QStringLiteral("\u00A0x") << QStringLiteral("\u00A0x");
}

void tst_Dial::trimSpaces() {
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(corvilo::mainModule::TrimSpaces(text), trimmed);
}

void tst_Dial::nameAskedAndCalled_data() {
    QTest::addColumn<QString>("cname");
    QTest::addColumn<QString>("ename");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("calledParty");
    QTest::newRow("Chinese name") << QStringLiteral("王小明") << QStringLiteral("Wang")
                                  << QStringLiteral("王小明") << QStringLiteral("王小明");
    QTest::newRow("English name when the Chinese one is empty")
        << QString() << QStringLiteral(" Wang Xiaoming ") << QStringLiteral(" Wang Xiaoming ")
        << QStringLiteral("Wang Xiaoming");
    QTest::newRow("both empty") << QString() << QString() << QString() << QString();
    // The choice between the names looks for an empty string before any trimming. Three spaces are
    // not empty, so the English name is passed over, and trimming then leaves an empty called
    // party.
    QTest::newRow("Chinese name of spaces: shown, English not consulted")
        << QStringLiteral("   ") << QStringLiteral("Wang") << QStringLiteral("   ") << QString();
    QTest::newRow("only blanks are trimmed")
        << QStringLiteral("\u3000王 \t ") << QString() << QStringLiteral("\u3000王 \t ")
        << QStringLiteral("\u3000王 \t");
}

void tst_Dial::nameAskedAndCalled() {
    QFETCH(QString, cname);
    QFETCH(QString, ename);
    QFETCH(QString, asked);
    QFETCH(QString, calledParty);
    DesktopScript script;
    script.setField(kCName, cname);
    script.setField(kEName, ename);
    script.setField(kTp, QStringLiteral("123"));
    // A window on the first lookup ends the wait at once; without one the command would go through
    // all its tries.
    script.callWindow = [](int) { return WindowFinder::Handle(1); };
    script.commands().dial();
    QCOMPARE(script.log,
             QStringList({question(asked), QStringLiteral("call 123"), kFront, kPickUp}));
    QCOMPARE(script.calls.size(), std::size_t(1));
    QCOMPARE(script.calls[0].calledParty, calledParty.toLocal8Bit());
}

void tst_Dial::numberIsTrimmed_data() {
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("sent");
    QTest::newRow("outer and inner blanks")
        << QStringLiteral("  02 2345 6789 ") << QStringLiteral("02 2345 6789");
    QTest::newRow("tab stays") << QStringLiteral("\t123 ") << QStringLiteral("\t123");
    // An empty number does not stop the command: the request still goes out, with an empty
    // address.
    QTest::newRow("empty") << QString() << QString();
}

void tst_Dial::numberIsTrimmed() {
    QFETCH(QString, shown);
    QFETCH(QString, sent);
    DesktopScript script;
    script.setField(kCName, QStringLiteral("王"));
    script.setField(kTp, shown);
    script.callWindow = [](int) { return WindowFinder::Handle(1); };
    script.commands().dial();
    QCOMPARE(script.calls.size(), std::size_t(1));
    QCOMPARE(script.calls[0].destinationAddress, sent.toLocal8Bit());
}

void tst_Dial::requestCarriesTitleAndEmptyComment() {
    DesktopScript script;
    // DialNumber is called directly, so no question comes first and the single log entry is the
    // request. Both arguments have outer blanks, which shows that DialNumber does the trimming
    // itself.
    corvilo::mainModule::DialNumber(QStringLiteral(" 0912 345 678 "), QStringLiteral(" 陳大文 "));
    QCOMPARE(script.calls.size(), std::size_t(1));
    const corvilo::platform::CallRequest& request = script.calls[0];
    QCOMPARE(request.destinationAddress, QStringLiteral("0912 345 678").toLocal8Bit());
    QCOMPARE(request.applicationName, QByteArray("Corvilo"));
    QCOMPARE(request.calledParty, QStringLiteral("陳大文").toLocal8Bit());
    QVERIFY(request.comment.isEmpty());
    // isEmpty() is also true for a null QByteArray, so this second check is what demands a comment
    // that is empty but not null.
    QVERIFY(!request.comment.isNull());
    QVERIFY(script.log.size() == 1);  // accepted: no message
}

void tst_Dial::noCurrentRecordDoesNothing() {
    DesktopScript script;
    // The name is set although there is no record, so a command that went by the fields alone
    // would ask its question and fail here.
    script.hasRecord = false;
    script.setField(kCName, QStringLiteral("王"));
    script.commands().dial();
    QVERIFY(script.log.isEmpty());
    QCOMPARE(script.lookups, 0);
}

void tst_Dial::answerNoRequestsNothing() {
    DesktopScript script;
    script.setField(kCName, QStringLiteral("王"));
    script.messages.setNextAnswer(7);
    script.commands().dial();
    QCOMPARE(script.log, QStringList{question(QStringLiteral("王"))});
    QCOMPARE(script.lookups, 0);
}

void tst_Dial::refusedRequestStops() {
    DesktopScript script;
    script.setField(kCName, QStringLiteral("王"));
    script.setField(kTp, QStringLiteral("123"));
    script.callResult = corvilo::platform::Telephony::kNoRequestRecipient;
    // Some other program's window of that title is open: it must not count as our call.
    script.callWindow = [](int) { return WindowFinder::Handle(0x400001); };
    script.commands().dial();
    QCOMPARE(script.log,
             QStringList({question(QStringLiteral("王")), QStringLiteral("call 123"), kRefused}));
    QCOMPARE(script.lookups, 0);
    // Neither a lookup nor a pause: after a refusal the wait is not entered at all.
    QCOMPARE(script.paces, 0);
}

// told says whether the main window comes to the front and the user is asked to pick up the
// receiver. The limit is the largest qint16, the type of the try counter. A window on try 32,766
// still counts; on try 32,767 the counter has reached its limit, which means "not found" even
// though that lookup returned a window.
void tst_Dial::callWindowFoundOnTry_data() {
    QTest::addColumn<int>("foundOn");
    QTest::addColumn<bool>("told");
    QTest::newRow("already open: the first try") << 1 << true;
    QTest::newRow("second try") << 2 << true;
    QTest::newRow("try 32,766") << 32766 << true;
    QTest::newRow("try 32,767 counts as not found") << 32767 << false;
}

void tst_Dial::callWindowFoundOnTry() {
    QFETCH(int, foundOn);
    QFETCH(bool, told);
    DesktopScript script;
    script.setField(kCName, QStringLiteral("王"));
    script.callWindow = [foundOn](int lookup) {
        return WindowFinder::Handle(lookup >= foundOn ? 0x400001 : 0);
    };
    script.commands().dial();
    QCOMPARE(script.lookups, foundOn);
    // No number is set, so the request is logged as "call " with nothing after the blank. Running
    // out of tries adds no line: the command ends without a message.
    QStringList expected{question(QStringLiteral("王")), QStringLiteral("call ")};
    if (told) expected << kFront << kPickUp;
    QCOMPARE(script.log, expected);
}

void tst_Dial::nestedDialKeepsItsOwnCounter() {
    DesktopScript script;
    script.setField(kCName, QStringLiteral("外"));
    script.setField(kTp, QStringLiteral("111"));
    DesktopCommands commands = script.commands();
    // Stays 0 until the inner dial begins, which keeps callWindow from giving a window to the
    // outer wait.
    int nestedStartsAt = 0;
    script.duringWait = [&](int pace) {
        // Pace numbers run on through both waits, so 10 comes up once and the inner dial does not
        // start a third.
        if (pace != 10) return;
        // Another handler moves the cursor and dials the contact now shown.
        script.setField(kCName, QStringLiteral("內"));
        script.setField(kTp, QStringLiteral("222"));
        // Must be set before dial(), because callWindow reads it during the inner wait.
        nestedStartsAt = script.lookups;
        commands.dial();
    };
    // The inner dial's window shows up on its fifth try and is gone again afterwards.
    script.callWindow = [&](int lookup) {
        const bool inner = nestedStartsAt != 0 && lookup == nestedStartsAt + 5;
        return WindowFinder::Handle(inner ? 0x400001 : 0);
    };
    commands.dial();

    QCOMPARE(script.log, QStringList({question(QStringLiteral("外")), QStringLiteral("call 111"),
                                      question(QStringLiteral("內")), QStringLiteral("call 222"),
                                      kFront, kPickUp}));
    // The outer wait went on with its own count: all 32,767 tries, besides the inner five.
    QCOMPARE(nestedStartsAt, 9);
    // The outer wait makes 9 lookups before the inner dial and 32,758 after it. A counter shared
    // by the two waits would change this sum.
    QCOMPARE(script.lookups, 32767 + 5);
}

void tst_Dial::closingTheMainWindowEndsTheWait_data() {
    QTest::addColumn<bool>("windowAppears");  // on the try on which the main window closes
    QTest::newRow("no call window") << false;
    QTest::newRow("call window on that very try") << true;
}

void tst_Dial::closingTheMainWindowEndsTheWait() {
    QFETCH(bool, windowAppears);
    DesktopScript script;
    script.setField(kCName, QStringLiteral("王"));
    script.duringWait = [&script](int pace) {
        // The main window closes during the pause of try 100. The lookup of that try still takes
        // place, hence 100 lookups, but even if it finds the call window nothing more is logged.
        if (pace == 100) script.mainWindowOpen = false;
    };
    script.callWindow = [windowAppears](int lookup) {
        return WindowFinder::Handle(windowAppears && lookup == 100);
    };
    script.commands().dial();
    QCOMPARE(script.lookups, 100);
    QCOMPARE(script.log, QStringList({question(QStringLiteral("王")), QStringLiteral("call ")}));
}

void tst_Dial::realPacingLetsHandlersRun() {
    DesktopScript script;
    // Replaces the script's pacing with an empty one for this scope, which leaves the wait to its
    // own pacing. Declared after script, it is undone before script is destroyed.
    const corvilo::platform::ScopedOverride realPacing(CallWindowWait::pace(), {});
    bool dialerOpened = false;
    // Fires only if the wait lets the event loop run; otherwise the window would not appear and
    // the tries would run out.
    QTimer::singleShot(200, [&dialerOpened] { dialerOpened = true; });
    script.callWindow = [&dialerOpened](int) { return WindowFinder::Handle(dialerOpened ? 1 : 0); };
    QElapsedTimer clock;
    clock.start();
    const qint16 counter = CallWindowWait::run();
    const qint64 elapsed = clock.elapsed();
    QVERIFY(CallWindowWait::windowFound(counter));
    // Each try waits for events up to about 1 ms: 200 ms take some tens of tries, not
    // hundreds of thousands, and never more than 1.2 ms a try on average.
    QVERIFY2(counter > 20 && counter <= 250, qPrintable(QString::number(counter)));
    QVERIFY2(elapsed >= 190 && elapsed < 3000, qPrintable(QString::number(elapsed)));
}

QTEST_MAIN(tst_Dial)
#include "tst_Dial.moc"
