#include <QBuffer>
#include <QTest>

#include "CommandLine.h"
#include "SyncFixture.h"

using namespace corvilo::test;

namespace {

struct Run {
    int status;
    QString out;
    QString err;
};

Run run(const QStringList& arguments, const QByteArray& input = {}) {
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

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("CORVILO_IN_KEYRING_SESSION"),
                 "run through with-keyring.sh");
        QString error;
        QVERIFY2(fixture_.start(&error), qPrintable(error));
    }

    void setUpAndSync() {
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
        r = run(trusted, "wrong\n");
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains(QStringLiteral("密碼")));
        r = run(trusted, "wonder\n");
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(fixture_.book().toString()), qPrintable(r.out + r.err));

        r = run({QStringLiteral("account"), QStringLiteral("list")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("home\talice\t") + fixture_.book().toString() + u'\n');

        const QString file =
            fixture_.newFile(QStringLiteral("cli"), {SyncFixture::contact(QStringLiteral("甲"))});
        const QStringList sync{QStringLiteral("sync"), QStringLiteral("--account"),
                               QStringLiteral("home"), QStringLiteral("--file"), file};
        r = run(sync);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out.count(u'\n'), 1);
        QVERIFY(r.out.contains(QStringLiteral("已上傳 1")));
        QCOMPARE(fixture_.serverCards().filter(QStringLiteral("VERSION:3.0")).size(), 1);
        r = run(sync);
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.contains(QStringLiteral("已上傳 0")));

        r = run({QStringLiteral("account"), QStringLiteral("remove"), QStringLiteral("home"),
                 QStringLiteral("--file"), file});
        QCOMPARE(r.status, 0);
        QCOMPARE(run({QStringLiteral("account"), QStringLiteral("list")}).out, QString());
        QCOMPARE(TestRows(file), 1);
        QCOMPARE(run(sync).status, 1);
    }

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
        const Run r = run(arguments, "pw\n");
        QCOMPARE(r.status, 2);
        QVERIFY(r.err.contains(QStringLiteral("用法")));
    }

private:
    static int TestRows(const QString& file) { return int(SyncFixture::contents(file).size()); }
};

QTEST_GUILESS_MAIN(tst_SyncCommandLine)
#include "tst_SyncCommandLine.moc"
