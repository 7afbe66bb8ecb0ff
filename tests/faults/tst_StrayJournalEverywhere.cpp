#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestDatabase.h"

using namespace corvilo::test;

using namespace Qt::StringLiterals;

// A user removed data.mdb after a crash left its journal behind. Whichever program then
// uses the data file first (the phone book, an import, an export, a sync) does the same
// thing, the phone book's: it moves the journal into the recovered folder, copies the
// empty file into place, says both in the same words, and goes on with that file.
class tst_StrayJournalEverywhere : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> scratch_;

    QString path(const QString& name) const { return scratch_->path() + u'/' + name; }
    QString dataFolder() const { return path(u"prefix/drive_c/Corvilo/Data"_s); }
    QString dataFile() const { return dataFolder() + u"/data.mdb"_s; }
    QString journal() const { return dataFile() + u"-journal"_s; }
    QString recovered() const { return path(u"state/corvilo/recovered"_s); }

    // The journal of a save that was under way, taken while SQLite had it open.
    void leaveJournalOfRemovedFile() {
        const QString work = path(u"work.mdb"_s);
        TestDatabase::create(work, TestDatabase::numbered(5));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(work).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA cache_size = 2; PRAGMA journal_mode = DELETE", nullptr, nullptr,
                     nullptr);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < 2000; ++i) {
            sqlite3_exec(db,
                         "INSERT INTO data (CNAME, REMARK) VALUES ('half', hex(randomblob(60)))",
                         nullptr, nullptr, nullptr);
        }
        QVERIFY(QDir().mkpath(dataFolder()));
        QVERIFY(QFile::copy(work + u"-journal"_s, journal()));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"CORVILO_PREFIX"_s, path(u"prefix"_s));
        environment.insert(u"XDG_STATE_HOME"_s, path(u"state"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // No keyring: a sync gets as far as the password, after the data file is in place.
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        environment.remove(u"DISPLAY"_s);
        return environment;
    }

    // Runs the program; its exit code, and what it told the user with "\r" dropped: the
    // phone book's message boxes as the start-up driver prints them on its standard output,
    // CorviloExchange's error stream.
    QString run(const QString& program, const QStringList& arguments, int* exitCode) const {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        if (!process.waitForFinished(60000)) return u"timed out"_s;
        *exitCode = process.exitCode();
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        qInfo("%s said: %s%s", qPrintable(program), out.constData(), err.constData());
        QString told = QString::fromUtf8(program.endsWith(u"CorviloExchange"_s) ? err : out);
        told.remove(u'\r');
        return told.replace(u"\\n"_s, u"\n"_s);
    }

    QStringList recoveredFiles() const { return TestDatabase::filesBelow(recovered()); }

private Q_SLOTS:
    void init() {
        scratch_ = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch_->isValid());
        QVERIFY(QDir().mkpath(path(u"config/corvilo"_s)));
        QFile settings(path(u"config/corvilo/CorviloExchange.conf"_s));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(
            "[accounts]\nhome\\server=http://127.0.0.1:9/\n"
            "home\\book=http://127.0.0.1:9/book/\nhome\\user=alice\n");
        settings.close();
        QFile card(path(u"in.vcf"_s));
        QVERIFY(card.open(QIODevice::WriteOnly));
        card.write(
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:王小明\r\nN:王;小明;;;\r\n"
            "TEL:02-1234-5678\r\nEND:VCARD\r\n");
        card.close();
    }

    void cleanup() { scratch_.reset(); }

    void journalMovedAsideAndTheEmptyFileCopied_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");  // "@" stands for the scratch folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("goesOn");  // what it says after the two notices
        const QString exchange = QStringLiteral(CORVILO_PROGRAM_DIR "/CorviloExchange");
        QTest::newRow("Corvilo") << QStringLiteral(CORVILO_STARTUP_DRIVER)
                                 << QStringList{QStringLiteral(CORVILO_PROGRAM_DIR)} << 0
                                 << u"window 0 \nsave done\n"_s;
        QTest::newRow("import") << exchange << QStringList{u"import"_s, u"@/in.vcf"_s} << 0
                                << QString();
        QTest::newRow("export") << exchange
                                << QStringList{u"export"_s, u"--format"_s, u"vcard3"_s,
                                               u"@/out.vcf"_s}
                                << 0 << QString();
        QTest::newRow("sync") << exchange << QStringList{u"sync"_s} << 1 << QString();
    }

    void journalMovedAsideAndTheEmptyFileCopied() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, goesOn);
        leaveJournalOfRemovedFile();
        QVERIFY(QFile::remove(path(u"work.mdb"_s)));
        const QByteArray journalBytes = TestDatabase::fileHash(journal());
        for (QString& argument : arguments) argument.replace(u'@', scratch_->path());

        int exited = -1;
        const QString told = run(program, arguments, &exited);
        QCOMPARE(exited, exitCode);

        // The journal is in a folder of its own in the recovered folder, byte for byte.
        const QStringList kept = recoveredFiles();
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept.at(0).endsWith(u"/data.mdb-journal"_s));
        QCOMPARE(TestDatabase::fileHash(recovered() + u'/' + kept.at(0)), journalBytes);
        QCOMPARE(QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"data.mdb"_s});
        QVERIFY(TestDatabase::countRows(dataFile()) <= 1);

        // The same two notices, in the phone book's words.
        const QString movedTo = recovered() + u'/' + kept.at(0).section(u'/', 0, 0);
        const QString moved =
            u"在 %1 找到先前的資料檔留下的日誌檔 data.mdb-journal。"
            u"為了不讓它們套用到新的空白資料檔,已把它們移到 %2(沒有刪除)。"_s.arg(dataFolder(),
                                                                                  movedTo);
        const QString copied =
            u"注意:本軟體資料庫存放在C:\\Corvilo\\Data\\data.mdb\n"
            u"若要移除本軟體,可手動移除資料庫或使用本軟體的移除程式\n"
            u"（位於 %1）"_s.arg(dataFile());
        if (program.endsWith(u"CorviloExchange"_s)) {
            QVERIFY2(told.startsWith(moved + u'\n' + copied + u'\n'), qPrintable(told));
        } else {
            QCOMPARE(told, u"message 64 "_s + moved + u"\nmessage 64 "_s + copied + u'\n' + goesOn);
        }
    }
};

QTEST_MAIN(tst_StrayJournalEverywhere)
#include "tst_StrayJournalEverywhere.moc"
