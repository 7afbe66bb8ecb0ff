/*
 * Runs the command line in-process, with its output, error and input streams held in memory, and
 * checks exit status, messages and effects on the data file, the settings file and the server. The
 * test slots share one server fixture, one keyring and one list of accounts, and Qt Test calls
 * them in the order they are declared. Each test that succeeds in adding an account therefore
 * removes it again at its end. Passwords reach the commands as a line of input, since the add
 * commands here pass --password-stdin.
 */
#include <QBuffer>
#include <QFile>
#include <QSettings>
#include <QTest>

#include "CommandLine.h"
#include "SyncFixture.h"

using namespace corvilo::test;

namespace {

// What one command left behind. Throughout these tests status 0 means done, 1 means the command
// was well formed but was refused, failed or ended with problems, and 2 means the command line
// itself was wrong.
struct Run {
    int status;
    QString out;
    QString err;
};

// Each call builds fresh streams, so the texts in the result belong to that command alone.
// Anything that carries over from one call to the next does so outside this process's streams, as
// accounts and data files do.
Run run(const QStringList& arguments, const QByteArray& input = {}) {
    // QBuffer works on a non-const array that it does not own, so the copy has to be declared
    // before the buffer and outlive it.
    QByteArray inBytes = input;
    QBuffer in(&inBytes);
    in.open(QIODevice::ReadOnly);
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    corvilo::exchange::CommandStreams streams{outStream, errStream, in};
    const int status = corvilo::exchange::CommandLine::run(arguments, streams);
    outStream.flush();
    errStream.flush();
    return {status, out, err};
}

}  // namespace

// The account and sync commands as a script uses them, against a real Radicale, with the
// password in a real Secret Service (see with-keyring.sh).
class tst_SyncCommandLine : public QObject {
    Q_OBJECT

    SyncFixture fixture_;

    // `account add` of an account `name` for the fixture's book, its certificate accepted.
    QStringList addAccount(const QString& name) {
        // The address is the book itself, not the server's base address. The caller still has to
        // give run() the password line, "wonder\n", as input.
        return {QStringLiteral("account"),
                QStringLiteral("add"),
                name,
                QStringLiteral("--url"),
                fixture_.book().toString(),
                QStringLiteral("--user"),
                QStringLiteral("alice"),
                QStringLiteral("--password-stdin"),
                QStringLiteral("--accept-fingerprint"),
                fixture_.server().certificateFingerprint()};
    }

private Q_SLOTS:
    // Qt Test runs this before the other slots, and a failure here keeps them from running at all.
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("CORVILO_IN_KEYRING_SESSION"),
                 "run through with-keyring.sh");
        QString error;
        QVERIFY2(fixture_.start(&error), qPrintable(error));
    }

    // One account's whole life, in an order that matters: two refused adds, the accepted one, the
    // list, two syncs, and the removal. Each step relies on what the earlier ones left or did not
    // leave.
    void setUpAndSync() {
        // Only the server's base address is given here; the accepted add must print the address of
        // the book it found there.
        const QString server = fixture_.server().baseUrl().toString();
        const QString fingerprint = fixture_.server().certificateFingerprint();
        const QStringList add{QStringLiteral("account"),
                              QStringLiteral("add"),
                              QStringLiteral("home"),
                              QStringLiteral("--url"),
                              server,
                              QStringLiteral("--user"),
                              QStringLiteral("alice"),
                              QStringLiteral("--password-stdin")};
        // An unknown certificate: refused, with the fingerprint to check.
        Run r = run(add, "wonder\n");
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains(fingerprint));
        QVERIFY(r.err.contains(QStringLiteral("--accept-fingerprint")));
        const QStringList trusted =
            add + QStringList{QStringLiteral("--accept-fingerprint"), fingerprint};
        // With the certificate now accepted, the add gets as far as the password, and the message
        // must be about that instead.
        r = run(trusted, "wrong\n");
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains(QStringLiteral("密碼")));
        r = run(trusted, "wonder\n");
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(fixture_.book().toString()), qPrintable(r.out + r.err));

        r = run({QStringLiteral("account"), QStringLiteral("list")});
        QCOMPARE(r.status, 0);
        // The whole output is compared, so this also shows that the two refused adds left no
        // account behind.
        QCOMPARE(r.out, QStringLiteral("home\talice\t") + fixture_.book().toString() + u'\n');

        const QString file =
            fixture_.newFile(QStringLiteral("cli"), {SyncFixture::contact(QStringLiteral("甲"))});
        const QStringList sync{QStringLiteral("sync"), QStringLiteral("--account"),
                               QStringLiteral("home"), QStringLiteral("--file"), file};
        r = run(sync);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out.count(u'\n'), 1);
        QVERIFY(r.out.contains(QStringLiteral("已上傳 1")));
        // Counts the cards in the whole book, so it holds only while no other test has put a vCard
        // 3.0 there before.
        QCOMPARE(fixture_.serverCards().filter(QStringLiteral("VERSION:3.0")).size(), 1);
        // Nothing changed since the first sync, so the contact must not go up a second time.
        r = run(sync);
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.contains(QStringLiteral("已上傳 0")));

        r = run({QStringLiteral("account"), QStringLiteral("remove"), QStringLiteral("home"),
                 QStringLiteral("--file"), file});
        QCOMPARE(r.status, 0);
        QCOMPARE(run({QStringLiteral("account"), QStringLiteral("list")}).out, QString());
        // Removing the account leaves the contacts in the data file alone, and the same sync
        // command then exits 1 because its account is gone.
        QCOMPARE(TestRows(file), 1);
        QCOMPARE(run(sync).status, 1);
    }

    // A user name and password inside --url are refused before anything is sent or kept;
    // a password is never in the settings file nor in what is printed.
    void passwordInTheAddressIsRefused() {
        // QUrl::toString() keeps the password, unlike toDisplayString(), so the argument really
        // holds alice:s3cret@ before the host.
        QUrl server = fixture_.server().baseUrl();
        server.setUserName(QStringLiteral("alice"));
        server.setPassword(QStringLiteral("s3cret"));
        const Run r = run(
            {QStringLiteral("account"), QStringLiteral("add"), QStringLiteral("leak"),
             QStringLiteral("--url"), server.toString(), QStringLiteral("--user"),
             QStringLiteral("alice"), QStringLiteral("--password-stdin"),
             QStringLiteral("--accept-fingerprint"), fixture_.server().certificateFingerprint()},
            "s3cret\n");
        // Status 2 rather than 1: the address counts as a mistake in the command line, and the
        // message points to the two options to use instead.
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QStringLiteral("--user")) &&
                     r.err.contains(QStringLiteral("--password-stdin")),
                 qPrintable(r.err));
        QVERIFY(!(r.out + r.err).contains(QStringLiteral("s3cret")));
        QVERIFY(!run({QStringLiteral("account"), QStringLiteral("list")})
                     .out.contains(QStringLiteral("leak")));
        QVERIFY(!settingsText().contains("s3cret"));
    }

    // A book on another origin (here the same server under its other name) is refused,
    // naming both, unless allowed with --allow-origin; then the syncs go there.
    void bookOnAnotherOriginOnlyWhenAllowed() {
        const QUrl given = fixture_.server().baseUrl();
        QUrl elsewhere = fixture_.book();
        elsewhere.setHost(QStringLiteral("localhost"));
        const QString otherOrigin = QStringLiteral("https://localhost:%1").arg(given.port());
        const QStringList add{QStringLiteral("account"),
                              QStringLiteral("add"),
                              QStringLiteral("far"),
                              QStringLiteral("--url"),
                              given.toString(),
                              QStringLiteral("--book"),
                              elsewhere.toString(),
                              QStringLiteral("--user"),
                              QStringLiteral("alice"),
                              QStringLiteral("--password-stdin"),
                              QStringLiteral("--accept-fingerprint"),
                              fixture_.server().certificateFingerprint()};
        Run r = run(add, "wonder\n");
        // Certificate and password are both good here, so what stands in the way is the origin.
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(otherOrigin) &&
                     r.err.contains(QStringLiteral("https://127.0.0.1:%1").arg(given.port())) &&
                     r.err.contains(QStringLiteral("--allow-origin")),
                 qPrintable(r.err));
        QVERIFY(!run({QStringLiteral("account"), QStringLiteral("list")})
                     .out.contains(QStringLiteral("far")));

        // The name "far" can be used again because the refused add kept nothing.
        r = run(add + QStringList{QStringLiteral("--allow-origin"), otherOrigin}, "wonder\n");
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(elsewhere.toString()), qPrintable(r.out + r.err));
        const QString file =
            fixture_.newFile(QStringLiteral("far"), {SyncFixture::contact(QStringLiteral("乙"))});
        // The sync is not given --allow-origin: the permission given when the account was added is
        // enough.
        r = run({QStringLiteral("sync"), QStringLiteral("--account"), QStringLiteral("far"),
                 QStringLiteral("--file"), file});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(QStringLiteral("已上傳 1")), qPrintable(r.out + r.err));
        // Checked before the removal below, while the account still exists.
        QVERIFY(!settingsText().contains("wonder"));
        QCOMPARE(run({QStringLiteral("account"), QStringLiteral("remove"), QStringLiteral("far"),
                      QStringLiteral("--file"), file})
                     .status,
                 0);
    }

    // A contact that cannot go up is named with its field, and the sync exits 1: the two
    // sides are not in step.
    void problemsMakeTheExitStatusOne() {
        QCOMPARE(run(addAccount(QStringLiteral("bell")), "wonder\n").status, 0);
        QStringList bell = SyncFixture::contact(QStringLiteral("bell"));
        // Two literals, because a hex escape takes in every hex digit that follows: "\x011234"
        // would be read as one character. Index 5 is the telephone field, which the error text
        // must name.
        bell[5] = QStringLiteral("02\x01") + QStringLiteral("1234");
        const QString file = fixture_.newFile(QStringLiteral("bell"), {bell});
        const QStringList sync{QStringLiteral("sync"), QStringLiteral("--account"),
                               QStringLiteral("bell"), QStringLiteral("--file"), file};
        // The second round shows that the problem is reported again as long as the contact stays
        // as it is, not just the first time.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Run r = run(sync);
            QCOMPARE(r.status, 1);
            QVERIFY2(r.out.contains(QStringLiteral("同步完成，但有 1 個問題")), qPrintable(r.out));
            QVERIFY2(r.err.contains(QStringLiteral("「電話號碼」欄含有控制字元 U+0001")),
                     qPrintable(r.err));
        }
        QCOMPARE(run({QStringLiteral("account"), QStringLiteral("remove"), QStringLiteral("bell"),
                      QStringLiteral("--file"), file})
                     .status,
                 0);
    }

    // A sync that would delete every linked contact here changes nothing and exits 1,
    // unless allowed.
    void massDeleteNeedsTheFlag() {
        const QStringList add = addAccount(QStringLiteral("mass"));
        QCOMPARE(run(add, "wonder\n").status, 0);
        const QString file =
            fixture_.newFile(QStringLiteral("mass"), {SyncFixture::contact(QStringLiteral("甲")),
                                                      SyncFixture::contact(QStringLiteral("乙"))});
        const QStringList sync{QStringLiteral("sync"), QStringLiteral("--account"),
                               QStringLiteral("mass"), QStringLiteral("--file"), file};
        // Links both contacts to cards on the server. The counts of 2 below need this sync to
        // bring no further contact into the file.
        QCOMPARE(run(sync).status, 0);
        // Emptied behind the command's back, so the next sync sees both linked cards as deleted on
        // the server.
        fixture_.emptyBook();
        Run r = run(sync);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("2 位")), qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("--allow-mass-delete")));
        // The refused sync must leave both rows in place; the same command with the flag then
        // still finds the two deletions to carry out.
        QCOMPARE(TestRows(file), 2);
        r = run(sync + QStringList{QStringLiteral("--allow-mass-delete")});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(QStringLiteral("本機刪除 2")), qPrintable(r.out + r.err));
        QCOMPARE(TestRows(file), 0);
        QCOMPARE(run({QStringLiteral("account"), QStringLiteral("remove"), QStringLiteral("mass"),
                      QStringLiteral("--file"), file})
                     .status,
                 0);
        // Help that was asked for goes to the normal output with status 0, while usage errors go
        // to the error output with status 2.
        r = run({QStringLiteral("sync"), QStringLiteral("--help")});
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.contains(QStringLiteral("--allow-mass-delete")));
    }

    // usageErrors() runs once for each row. The two "add" rows are complete but for one thing, the
    // missing --url or the slash in the name, so that each tests a single mistake.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("unknown") << QStringList{QStringLiteral("account"),
                                                QStringLiteral("rename")};
        QTest::newRow("add without url") << QStringList{
            QStringLiteral("account"), QStringLiteral("add"), QStringLiteral("x"),
            QStringLiteral("--user"),  QStringLiteral("u"),   QStringLiteral("--password-stdin")};
        QTest::newRow("add with a bad name")
            << QStringList{QStringLiteral("account"),    QStringLiteral("add"),
                           QStringLiteral("a/b"),        QStringLiteral("--url"),
                           QStringLiteral("https://x/"), QStringLiteral("--user"),
                           QStringLiteral("u"),          QStringLiteral("--password-stdin")};
        QTest::newRow("sync with stray word")
            << QStringList{QStringLiteral("sync"), QStringLiteral("now")};
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("sync"), QStringLiteral("--fast")};
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        // The input line is there for the rows with --password-stdin; the others get it too.
        const Run r = run(arguments, "pw\n");
        QCOMPARE(r.status, 2);
        QVERIFY(r.err.contains(QStringLiteral("用法")));
    }

private:
    // QSettings serves only to find the file's path, so organization and application must match
    // the ones the program stores under. Reading the raw bytes finds a password under whatever key
    // it might stand. A file that cannot be opened gives an empty array.
    static QByteArray settingsText() {
        QFile file(QSettings(QSettings::NativeFormat, QSettings::UserScope,
                             QStringLiteral("corvilo"), QStringLiteral("CorviloExchange"))
                       .fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static int TestRows(const QString& file) { return int(SyncFixture::contents(file).size()); }
};

// The guiless main creates a QCoreApplication, so no display is needed. The .moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_SyncCommandLine)
#include "tst_SyncCommandLine.moc"
