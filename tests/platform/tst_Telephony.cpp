#include <QTest>

#include "FakeTools.h"
#include "Telephony.h"

using namespace corvilo::test;

using corvilo::platform::CallRequest;
using corvilo::platform::Telephony;

// The telephony stand-in: the tel: URI it builds, the seam, and the real hand-over to the
// desktop's tel: handler through xdg-mime and xdg-open (stand-ins on PATH).
class tst_Telephony : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void telUri_data();
    void telUri();
    void handlerTakesTheRequest();
    void desktopHandOver_data();
    void desktopHandOver();
};

void tst_Telephony::telUri_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QByteArray>("uri");
    QTest::newRow("digits") << QStringLiteral("0223456789") << QByteArrayLiteral("tel:0223456789");
    QTest::newRow("international with separators")
        << QStringLiteral("+886-2-(2345).6789") << QByteArrayLiteral("tel:+886-2-(2345).6789");
    QTest::newRow("inner blanks are visual separators")
        << QStringLiteral("2345 6789") << QByteArrayLiteral("tel:2345-6789");
    // Each blank becomes its own hyphen and runs are not merged, so the two blanks after the
    // bracket give "--".
    QTest::newRow("blanks beside other separators")
        << QStringLiteral("+886 2 (2345)  6789") << QByteArrayLiteral("tel:+886-2-(2345)--6789");
    // The # turns into %23 and the digits 45 follow it, which is why the result reads %2345.
    QTest::newRow("extension after #")
        << QStringLiteral("123#45") << QByteArrayLiteral("tel:123%2345");
    // Slash, semicolon and equals sign are percent-encoded while dots and hyphens stay, and the
    // tel: prefix keeps the leading hyphen from starting the argument.
    QTest::newRow("a path or an option stays in the URI")
        << QStringLiteral("-x/../;a=b") << QByteArrayLiteral("tel:-x%2F..%2F%3Ba%3Db");
    QTest::newRow("Chinese through UTF-8")
        << QStringLiteral("分機12") << QByteArrayLiteral("tel:%E5%88%86%E6%A9%9F12");
    QTest::newRow("empty") << QString() << QByteArrayLiteral("tel:");
}

void tst_Telephony::telUri() {
    QFETCH(QString, number);
    QFETCH(QByteArray, uri);
    // The number goes in as bytes in the locale's encoding, whereas the expected escapes are UTF-8
    // bytes: 分 is E5 88 86.
    QCOMPARE(Telephony::telUri(number.toLocal8Bit()), uri);
}

void tst_Telephony::handlerTakesTheRequest() {
    CallRequest seen;
    // The lambda writes to `seen` by reference, so `seen` is declared first and outlives the
    // override.
    const corvilo::platform::ScopedOverride recording(Telephony::seam(),
                                                      [&seen](const CallRequest& request) {
                                                          seen = request;
                                                          return 7;
                                                      });
    const CallRequest request{"123", "Corvilo", "王", ""};
    // The 7 comes from the lambda alone, so getting it back shows that the handler's answer is
    // passed on unchanged.
    QCOMPARE(Telephony::requestMakeCall(request), 7);
    QCOMPARE(seen.destinationAddress, QByteArray("123"));
    QCOMPARE(seen.applicationName, QByteArray("Corvilo"));
    QCOMPARE(seen.calledParty, QByteArray("王"));
    // The request's comment is empty but not null, and it has to arrive that way.
    QVERIFY(!seen.comment.isNull());
}

void tst_Telephony::desktopHandOver_data() {
    QTest::addColumn<bool>("haveMime");
    QTest::addColumn<QByteArray>("registered");
    QTest::addColumn<int>("mimeExit");
    QTest::addColumn<bool>("haveOpener");
    QTest::addColumn<int>("result");
    QTest::newRow("dialer registered") << true << QByteArrayLiteral("org.example.Dialer.desktop\n")
                                       << 0 << true << Telephony::kAccepted;
    QTest::newRow("nothing registered")
        << true << QByteArray() << 0 << true << Telephony::kNoRequestRecipient;
    // A desktop file name is printed here too, but exit code 1 outweighs the output.
    QTest::newRow("query fails") << true << QByteArrayLiteral("x.desktop") << 1 << true
                                 << Telephony::kNoRequestRecipient;
    QTest::newRow("no xdg-mime") << false << QByteArray() << 0 << true
                                 << Telephony::kNoRequestRecipient;
    // A handler is registered and only the opener is missing, hence a different code from the rows
    // without a recipient.
    QTest::newRow("no xdg-open") << true << QByteArrayLiteral("x.desktop") << 0 << false
                                 << Telephony::kRecipientFailed;
}

void tst_Telephony::desktopHandOver() {
    QFETCH(bool, haveMime);
    QFETCH(QByteArray, registered);
    QFETCH(int, mimeExit);
    QFETCH(bool, haveOpener);
    QFETCH(int, result);
    FakeTools tools;
    QVERIFY(tools.isValid());
    if (haveMime) QVERIFY(tools.add(QStringLiteral("xdg-mime"), registered, mimeExit));
    if (haveOpener) QVERIFY(tools.add(QStringLiteral("xdg-open")));

    // The blank and the # make the URI visibly converted on its way to xdg-open: 02 2345#6789
    // arrives as tel:02-2345%236789.
    const CallRequest request{"02 2345#6789", "Corvilo", "Wang", ""};
    QCOMPARE(Telephony::requestMakeCall(request), result);
    if (haveMime) {
        QCOMPARE(tools.argumentsOf(QStringLiteral("xdg-mime")),
                 QStringList({QStringLiteral("query"), QStringLiteral("default"),
                              QStringLiteral("x-scheme-handler/tel")}));
    }
    if (result == Telephony::kAccepted) {
        QCOMPARE(tools.argumentsOf(QStringLiteral("xdg-open")),
                 QStringList{QStringLiteral("tel:02-2345%236789")});
    } else {
        QTest::qWait(200);  // a detached start would have written its arguments by now
        // Matters most in the rows where xdg-open is present but no recipient was found: the
        // opener must stay unused there.
        QVERIFY(!tools.wasStarted(QStringLiteral("xdg-open")));
    }
}

QTEST_GUILESS_MAIN(tst_Telephony)
#include "tst_Telephony.moc"
