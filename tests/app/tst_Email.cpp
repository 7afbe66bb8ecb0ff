/*
 * Checks how an address from the current record becomes one command line. forAddress()
 * percent-encodes it, email() asks its question and starts "Explorer " plus the URI, and
 * ProgramStarter::plan() turns that line into a program and its arguments. DesktopScript supplies
 * the answer and the result of the start, and collects the starts and log lines that the tests
 * compare. goWebsite() also starts a command line, but with no question and no need of a record.
 */
#include <QCoreApplication>
#include <QTest>

#include "DesktopScript.h"
#include "MailtoUri.h"

using namespace corvilo;
using namespace corvilo::test;

using corvilo::data::kCName;
using corvilo::data::kEmail;
using corvilo::data::kEName;

// The e-mail and web-site commands: the mailto URI, the question, and the one command line
// each starts through "Explorer".
class tst_Email : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mailtoUri_data();
    void mailtoUri();
    void emailStartsOneMailtoArgument_data();
    void emailStartsOneMailtoArgument();
    void emailAsksByName_data();
    void emailAsksByName();
    void emailAnswerNoStartsNothing();
    void emailWithoutRecordDoesNothing();
    void failedStartIsReported_data();
    void failedStartIsReported();
    void websiteStartsWithoutQuestion_data();
    void websiteStartsWithoutQuestion();
};

// Letters, digits, the @ and the signs in the last row pass unchanged. The other characters in
// these rows become one %XX for each of their UTF-8 bytes.
void tst_Email::mailtoUri_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("uri");
    QTest::newRow("plain address")
        << QStringLiteral("wang@example.com") << QStringLiteral("mailto:wang@example.com");
    QTest::newRow("empty") << QString() << QStringLiteral("mailto:");
    // Nothing is trimmed here, unlike the number in the dial command: the outer blanks become %20.
    QTest::newRow("outer blanks kept, encoded")
        << QStringLiteral(" wang@example.com ") << QStringLiteral("mailto:%20wang@example.com%20");
    QTest::newRow("blank") << QStringLiteral("wang xm@example.com")
                           << QStringLiteral("mailto:wang%20xm@example.com");
    QTest::newRow("double quote") << QStringLiteral("\"wang xm\"@example.com")
                                  << QStringLiteral("mailto:%22wang%20xm%22@example.com");
    QTest::newRow("question mark")
        << QStringLiteral("who?@x.org") << QStringLiteral("mailto:who%3F@x.org");
    QTest::newRow("percent") << QStringLiteral("100%@x.org")
                             << QStringLiteral("mailto:100%25@x.org");
    QTest::newRow("ampersand") << QStringLiteral("a&b@x.org")
                               << QStringLiteral("mailto:a%26b@x.org");
    QTest::newRow("number sign") << QStringLiteral("a#b@x.org")
                                 << QStringLiteral("mailto:a%23b@x.org");
    // A bare ? would begin the header part of a mailto URI, and cc and body would then take
    // effect. As %3F it stays part of the address.
    QTest::newRow("header-like text")
        << QStringLiteral("a@x.org?cc=b@y.org&body=hi")
        << QStringLiteral("mailto:a@x.org%3Fcc%3Db@y.org%26body%3Dhi");
    // 王 is three bytes in UTF-8, E7 8E 8B, and so gives three escapes; the @ and the dot stay as
    // they are.
    QTest::newRow("Chinese through UTF-8")
        << QStringLiteral("王@例子.台灣")
        << QStringLiteral("mailto:%E7%8E%8B@%E4%BE%8B%E5%AD%90.%E5%8F%B0%E7%81%A3");
    QTest::newRow("gen-delims and more")
        << QStringLiteral("a/b;c=d[e]\\f<g>@x")
        << QStringLiteral("mailto:a%2Fb%3Bc%3Dd%5Be%5D%5Cf%3Cg%3E@x");
    QTest::newRow("control characters")
        << QStringLiteral("a\tb\n@x") << QStringLiteral("mailto:a%09b%0A@x");
    QTest::newRow("allowed as they are") << QStringLiteral("o'neil+tag!$*()~_-.,:x@y.com")
                                         << QStringLiteral("mailto:o'neil+tag!$*()~_-.,:x@y.com");
}

void tst_Email::mailtoUri() {
    QFETCH(QString, address);
    QFETCH(QString, uri);
    QCOMPARE(MailtoUri::forAddress(address), uri);
}

// These characters could split the command line or change the meaning of the URI if they got there
// unencoded.
void tst_Email::emailStartsOneMailtoArgument_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("uri");
    QTest::newRow("blank") << QStringLiteral("a b@x.org") << QStringLiteral("mailto:a%20b@x.org");
    QTest::newRow("double quote") << QStringLiteral("\"a\"@x.org")
                                  << QStringLiteral("mailto:%22a%22@x.org");
    QTest::newRow("question mark")
        << QStringLiteral("a?@x.org") << QStringLiteral("mailto:a%3F@x.org");
    // The field already looks encoded but is taken literally: its % becomes %25, so %20 turns into
    // %2520 and decodes to the text in the field.
    QTest::newRow("percent") << QStringLiteral("a%20@x.org")
                             << QStringLiteral("mailto:a%2520@x.org");
    QTest::newRow("ampersand") << QStringLiteral("a&b@x.org")
                               << QStringLiteral("mailto:a%26b@x.org");
    QTest::newRow("number sign") << QStringLiteral("a#@x.org")
                                 << QStringLiteral("mailto:a%23@x.org");
    QTest::newRow("Chinese") << QStringLiteral("陳@x.tw")
                             << QStringLiteral("mailto:%E9%99%B3@x.tw");
    QTest::newRow("empty") << QString() << QStringLiteral("mailto:");
}

void tst_Email::emailStartsOneMailtoArgument() {
    QFETCH(QString, field);
    QFETCH(QString, uri);
    DesktopScript script;
    script.setField(kCName, QStringLiteral("王"));
    script.setField(kEmail, field);
    // No answer is set, so the script's default applies, which lets the command go on.
    script.commands().email();
    // Checked before indexing: a failing QCOMPARE returns from the test, so starts[0] is not read
    // when nothing was started.
    QCOMPARE(script.starts.size(), std::size_t(1));
    const corvilo::platform::StartRequest& start = script.starts[0];
    QCOMPARE(start.kind, corvilo::platform::StartRequest::Kind::CommandLine);
    QCOMPARE(start.windowStyle, 2);
    QCOMPARE(start.commandLine, QStringLiteral("Explorer ") + uri);
    // The plan replaces Explorer with xdg-open and must yield the URI as a single argument. With
    // its blanks encoded as %20, the only blank in the line is the one after Explorer.
    const corvilo::platform::StartPlan plan =
        corvilo::platform::ProgramStarter::plan(start.commandLine);
    QCOMPARE(plan.program, QStringLiteral("xdg-open"));
    QCOMPARE(plan.arguments, QStringList{uri});
    QCOMPARE(script.log.size(), 2);  // the question and the start, nothing else
}

// asked is the name as shown, blanks included. The English name is used only if the Chinese one is
// empty, and two spaces are not empty.
void tst_Email::emailAsksByName_data() {
    QTest::addColumn<QString>("cname");
    QTest::addColumn<QString>("ename");
    QTest::addColumn<QString>("asked");
    QTest::newRow("Chinese name") << QStringLiteral("王小明") << QStringLiteral("Wang")
                                  << QStringLiteral("王小明");
    QTest::newRow("English name when the Chinese one is empty")
        << QString() << QStringLiteral("Wang ") << QStringLiteral("Wang ");
    QTest::newRow("both empty") << QString() << QString() << QString();
    QTest::newRow("Chinese name of spaces")
        << QStringLiteral("  ") << QStringLiteral("Wang") << QStringLiteral("  ");
}

void tst_Email::emailAsksByName() {
    QFETCH(QString, cname);
    QFETCH(QString, ename);
    QFETCH(QString, asked);
    DesktopScript script;
    script.setField(kCName, cname);
    script.setField(kEName, ename);
    script.commands().email();
    // value(0) gives an empty string for an empty log, so a missing question fails the comparison
    // instead of reading past the end.
    QCOMPARE(script.log.value(0), QStringLiteral("box 36 [Corvilo] 是否電郵給") + asked + u'?');
    // No address is set in these rows, yet the program is still started, in line with the "empty"
    // row above.
    QCOMPARE(script.starts.size(), std::size_t(1));
}

void tst_Email::emailAnswerNoStartsNothing() {
    DesktopScript script;
    script.setField(kEmail, QStringLiteral("a@x.org"));
    script.messages.setNextAnswer(7);
    script.commands().email();
    // No name is set either, so the question mark directly follows 給.
    QCOMPARE(script.log, QStringList{QStringLiteral("box 36 [Corvilo] 是否電郵給?")});
    QVERIFY(script.starts.empty());
}

void tst_Email::emailWithoutRecordDoesNothing() {
    DesktopScript script;
    script.hasRecord = false;
    script.setField(kEmail, QStringLiteral("a@x.org"));
    script.commands().email();
    QVERIFY(script.log.isEmpty());
}

void tst_Email::failedStartIsReported_data() {
    QTest::addColumn<bool>("website");
    QTest::addColumn<QString>("what");
    QTest::newRow("e-mail") << false << QStringLiteral("無法開啟電子郵件程式。");
    QTest::newRow("web site") << true << QStringLiteral("無法開啟作者網站。");
}

void tst_Email::failedStartIsReported() {
    QFETCH(bool, website);
    QFETCH(QString, what);
    DesktopScript script;
    // The start is made to fail with this reason, which must appear on the second line of the box,
    // below the command's own text.
    script.startResult = corvilo::platform::Result::failure(QStringLiteral("找不到 xdg-open。"));
    if (website) {
        script.commands().goWebsite();
    } else {
        script.commands().email();
    }
    // Only the last entry is compared, because the e-mail command logs its question first while
    // the web-site command has none.
    QCOMPARE(script.log.last(),
             QStringLiteral("box 16 [Corvilo] ") + what + QStringLiteral("\n找不到 xdg-open。"));
}

void tst_Email::websiteStartsWithoutQuestion_data() {
    QTest::addColumn<bool>("hasRecord");
    QTest::newRow("with a current record") << true;
    QTest::newRow("on an empty table") << false;
}

void tst_Email::websiteStartsWithoutQuestion() {
    QFETCH(bool, hasRecord);
    DesktopScript script;
    script.hasRecord = hasRecord;
    script.commands().goWebsite();
    // A list of one entry shows that no question came before the start. CORVILO_WEBSITE has to be
    // a string literal for QStringLiteral to accept it.
    QCOMPARE(script.log,
             QStringList{QStringLiteral("start 2 Explorer ") + QStringLiteral(CORVILO_WEBSITE)});
    QCOMPARE(script.starts[0].kind, corvilo::platform::StartRequest::Kind::CommandLine);
    QVERIFY(QStringLiteral(CORVILO_WEBSITE).startsWith(QStringLiteral("https://")));
}

// This creates only a QCoreApplication, so a test added here cannot create widgets.
QTEST_GUILESS_MAIN(tst_Email)
#include "tst_Email.moc"
