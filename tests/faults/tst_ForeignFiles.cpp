#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestDatabase.h"

using namespace corvilo::test;

using namespace Qt::StringLiterals;

// Data files that are not quite ours, and journals that are not the file's, through the
// real start-up: the file is never written to before it has passed the whole check, a
// foreign table is named and left byte for byte as it was, and a journal never destroys
// the file it lies beside.
class tst_ForeignFiles : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> scratch_;

    QString prefix() const { return scratch_->path() + u"/prefix"_s; }
    QString dataFolder() const { return prefix() + u"/drive_c/Corvilo/Data"_s; }
    QString dataFile() const { return dataFolder() + u"/data.mdb"_s; }
    QString journal() const { return dataFile() + u"-journal"_s; }
    QString programFolder() const { return scratch_->path() + u"/program"_s; }
    QString recovered() const { return scratch_->path() + u"/state/corvilo/recovered"_s; }

    QStringList startUp() {
        QProcess process;
        QStringList environment = QProcess::systemEnvironment();
        environment += u"CORVILO_PREFIX="_s + prefix();
        environment += u"XDG_STATE_HOME="_s + scratch_->path() + u"/state"_s;
        environment += u"QT_QPA_PLATFORM=offscreen"_s;
        process.setEnvironment(environment);
        process.start(QStringLiteral(CORVILO_STARTUP_DRIVER), {programFolder()});
        if (!process.waitForFinished(30000)) return {u"timed out"_s};
        const QStringList output =
            QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        qInfo("start-up said: %s", qPrintable(output.join(u" | "_s)));
        return output;
    }

    static QString nineColumns(const QString& tpType = u"TEXT"_s) {
        return u"CNAME TEXT, ENAME TEXT, SEX TEXT, BDAY TEXT, ADDRESS TEXT, TP %1, EMAIL TEXT, "
               u"ICQ TEXT, REMARK TEXT"_s.arg(tpType);
    }

    static void execSql(const QString& path, const QByteArray& sql) {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        char* error = nullptr;
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            qWarning("sql failed: %s", error);
            sqlite3_free(error);
        }
        sqlite3_close(db);
    }

    // A database and the journal of a save it was making, as a power cut leaves them: the
    // file already holds part of the save, the journal what was there before.
    static void makeHotPair(const QString& path, const QByteArray& schema, int before) {
        const QString work = path + u".work"_s;
        execSql(work, "PRAGMA page_size = 4096;" + schema);
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(work).constData(), &db);
        sqlite3_exec(db, "PRAGMA cache_size = 2; PRAGMA journal_mode = DELETE", nullptr, nullptr,
                     nullptr);
        for (int i = 0; i < before; ++i) {
            sqlite3_exec(db, "INSERT INTO data (CNAME) VALUES ('kept')", nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < 3000; ++i) {
            sqlite3_exec(db,
                         "INSERT INTO data (CNAME, REMARK) VALUES ('half', hex(randomblob(60)))",
                         nullptr, nullptr, nullptr);
        }
        QFile::remove(path);
        QFile::remove(path + u"-journal"_s);
        QFile::copy(work, path);
        QFile::copy(work + u"-journal"_s, path + u"-journal"_s);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QFile::remove(work);
    }

    // A database and the write-ahead log of the writes after `before` rows, as a program
    // that set WAL mode leaves them when it is killed: the log holds `after` more rows (the
    // file grows, so page 1 is in the log), or with `after` 0 only a change of the first row.
    static void makeLeftLog(const QString& path, const QByteArray& schema, int before, int after) {
        const QString work = path + u".work"_s;
        execSql(work, "PRAGMA page_size = 4096;" + schema);
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(work).constData(), &db);
        for (int i = 0; i < before; ++i) {
            sqlite3_exec(db,
                         "INSERT INTO data (CNAME, REMARK) VALUES ('kept', hex(randomblob(60)))",
                         nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0", nullptr,
                     nullptr, nullptr);
        if (after == 0)
            sqlite3_exec(db, "UPDATE data SET TP = 'in the log' WHERE rowid = 1", nullptr, nullptr,
                         nullptr);
        for (int i = 0; i < after; ++i) {
            sqlite3_exec(db,
                         "INSERT INTO data (CNAME, REMARK) VALUES ('logged', hex(randomblob(60)))",
                         nullptr, nullptr, nullptr);
        }
        QFile::remove(path);
        QFile::remove(path + u"-wal"_s);
        QFile::copy(work, path);
        QFile::copy(work + u"-wal"_s, path + u"-wal"_s);
        sqlite3_close(db);
        QFile::remove(work);
    }

    QString log() const { return dataFile() + u"-wal"_s; }

    // A start with `companion`, another file's journal or log, beside the data file: the
    // message names it as not the file's, the window is empty, and file and companion keep
    // their bytes, with no copies taken.
    void startRefusesForeign(const QString& companion) {
        const QByteArray fileBytes = TestDatabase::fileHash(dataFile());
        const QByteArray companionBytes = TestDatabase::fileHash(companion);
        const QStringList output = startUp();
        QVERIFY2(output.value(0).startsWith(u"message 16 "_s), qPrintable(output.join(u'\n')));
        QVERIFY2(output.at(0).contains(companion), qPrintable(output.at(0)));
        QVERIFY2(output.at(0).contains(u"不屬於這個資料檔"_s), qPrintable(output.at(0)));
        QCOMPARE(output.value(1), u"window 0 "_s);
        QCOMPARE(TestDatabase::fileHash(dataFile()), fileBytes);
        QCOMPARE(TestDatabase::fileHash(companion), companionBytes);
        QCOMPARE(recoveredFiles(), QStringList());
    }

    QStringList recoveredFiles() const { return TestDatabase::filesBelow(recovered()); }

private Q_SLOTS:
    void init() {
        scratch_ = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch_->isValid());
        QVERIFY(QDir().mkpath(programFolder()));
        QVERIFY(QDir().mkpath(dataFolder()));
        TestDatabase::create(programFolder() + u"/data.mdb"_s);
    }

    void cleanup() { scratch_.reset(); }

    // Each kind of foreign `data`: the message names it, the window works as over an empty
    // table, a save is refused, and the file keeps every byte (no index, no journal mode
    // written into it first).
    void foreignTableIsNeverWritten_data() {
        QTest::addColumn<QByteArray>("schema");
        QTest::addColumn<QString>("named");
        const QByteArray table = "CREATE TABLE data (" + nineColumns().toUtf8() + ");";
        const QByteArray rows = "INSERT INTO data (CNAME) VALUES ('甲'), ('乙');";
        QTest::newRow("trigger deleting the other rows")
            << table + rows +
                   "CREATE TRIGGER wipe AFTER INSERT ON data BEGIN "
                   "DELETE FROM data WHERE rowid <> new.rowid; END;"
            << u"wipe"_s;
        QTest::newRow("trigger ignoring every change")
            << table + rows +
                   "CREATE TRIGGER quiet BEFORE UPDATE ON data BEGIN SELECT RAISE(IGNORE); END;"
            << u"quiet"_s;
        QTest::newRow("unique on conflict replace")
            << "CREATE TABLE data (" +
                   nineColumns()
                       .replace(u"CNAME TEXT"_s, u"CNAME TEXT UNIQUE ON CONFLICT REPLACE"_s)
                       .toUtf8() +
                   ");" + rows
            << u"ON CONFLICT"_s;
        QTest::newRow("table constraint on conflict ignore")
            << "CREATE TABLE data (" + nineColumns().toUtf8() +
                   ", UNIQUE (TP) ON CONFLICT IGNORE);" + rows
            << u"ON CONFLICT"_s;
        QTest::newRow("integer column")
            << "CREATE TABLE data (" + nineColumns(u"INTEGER"_s).toUtf8() + ");" + rows
            << u"TP 宣告為 INTEGER"_s;
        QTest::newRow("numeric column")
            << "CREATE TABLE data (" + nineColumns(u"DECIMAL(10,2)"_s).toUtf8() + ");" + rows
            << u"TP 宣告為 DECIMAL(10,2)"_s;
        QTest::newRow("column without a type")
            << "CREATE TABLE data (" + nineColumns(QString()).toUtf8() + ");" + rows
            << u"TP 宣告為"_s;
        QTest::newRow("without rowid")
            << "CREATE TABLE data (" +
                   nineColumns().replace(u"CNAME TEXT"_s, u"CNAME TEXT PRIMARY KEY"_s).toUtf8() +
                   ") WITHOUT ROWID;" + rows
            << u"WITHOUT ROWID"_s;
        QTest::newRow("count table of another making")
            << table + rows + "CREATE TABLE corvilo_count (rows INTEGER);" << u"corvilo_count"_s;
        QTest::newRow("trigger on the count table")
            << table + rows +
                   "CREATE TABLE corvilo_count (id INTEGER PRIMARY KEY CHECK (id = 1), "
                   "rows INTEGER NOT NULL, change_counter INTEGER NOT NULL, "
                   "schema_cookie INTEGER NOT NULL);"
                   "CREATE TRIGGER spill AFTER INSERT ON corvilo_count BEGIN "
                   "DELETE FROM data; END;"
            << u"corvilo_count"_s;
        QTest::newRow("view named data") << "CREATE TABLE base (" + nineColumns().toUtf8() +
                                                "); INSERT INTO base (CNAME) VALUES ('甲'); CREATE "
                                                "VIEW data AS SELECT * FROM base;"
                                         << u"檢視表"_s;
    }

    void foreignTableIsNeverWritten() {
        QFETCH(QByteArray, schema);
        QFETCH(QString, named);
        execSql(dataFile(), "PRAGMA journal_mode = DELETE;" + schema);
        const QByteArray before = TestDatabase::fileHash(dataFile());

        const QStringList output = startUp();
        QVERIFY2(output.value(0).startsWith(u"message 16 "_s), qPrintable(output.join(u'\n')));
        QVERIFY2(output.at(0).contains(named), qPrintable(output.at(0)));
        QVERIFY2(output.at(0).contains(dataFile()), qPrintable(output.at(0)));
        for (const QString& word : {u"SQL logic error"_s, u"not an error"_s, u"c:\\"_s}) {
            QVERIFY2(!output.at(0).contains(word, Qt::CaseInsensitive), qPrintable(output.at(0)));
        }
        QCOMPARE(output.value(1), u"window 0 "_s);
        QVERIFY2(output.value(2).startsWith(u"save refused "_s), qPrintable(output.value(2)));
        QCOMPARE(TestDatabase::fileHash(dataFile()), before);
        QVERIFY(!QFile::exists(journal()));
    }

    // Words of a conflict clause inside a literal or a name are not a conflict clause, and a
    // column declared VARCHAR has TEXT affinity: such a file is ours to use.
    void lookalikesAreNotForeign() {
        execSql(dataFile(),
                "CREATE TABLE data (" +
                    nineColumns(u"VARCHAR(255)"_s)
                        .replace(u"REMARK TEXT"_s, u"REMARK TEXT DEFAULT 'on conflict replace'"_s)
                        .toUtf8() +
                    "); INSERT INTO data (CNAME) VALUES ('甲');");
        const QStringList output = startUp();
        QCOMPARE(output, (QStringList{u"window 1 資料: 1 of 1"_s, u"save done"_s}));
        QCOMPARE(TestDatabase::countRows(dataFile()), 2LL);
    }

    // A WAL file is ours: it opens, and comes back to the rollback journal, so that no -wal
    // or -shm stays beside it for the uninstaller to trip over.
    void walFileOpensAndLeavesNoCompanions() {
        TestDatabase::create(dataFile(), TestDatabase::numbered(3));
        execSql(dataFile(), "PRAGMA journal_mode = WAL;");
        QCOMPARE(TestDatabase::queryText(dataFile(), u"PRAGMA journal_mode"_s), u"wal"_s);
        const QStringList output = startUp();
        QCOMPARE(output, (QStringList{u"window 3 資料: 1 of 3"_s, u"save done"_s}));
        QCOMPARE(TestDatabase::countRows(dataFile()), 4LL);
        QCOMPARE(QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"data.mdb"_s});
        QCOMPARE(TestDatabase::queryText(dataFile(), u"PRAGMA journal_mode"_s), u"delete"_s);
    }

    // The user removed data.mdb after a crash left its journal: the new, empty copy must
    // not receive that journal. It is moved into the recovered folder, kept byte for byte,
    // and the user is told where.
    void strayJournalIsMovedAsideBeforeTheNewCopy() {
        makeHotPair(dataFile(), "CREATE TABLE data (" + nineColumns().toUtf8() + ");", 5);
        QFile::remove(dataFile());
        const QByteArray journalBytes = TestDatabase::fileHash(journal());

        const QStringList output = startUp();
        QVERIFY2(output.value(0).startsWith(u"message 64 "_s), qPrintable(output.join(u'\n')));
        QVERIFY2(output.at(0).contains(u"data.mdb-journal"_s), qPrintable(output.at(0)));
        QVERIFY2(output.at(0).contains(recovered()), qPrintable(output.at(0)));
        QVERIFY2(output.value(1).startsWith(u"message 64 注意"_s), qPrintable(output.join(u'\n')));
        QCOMPARE(output.value(2), u"window 0 "_s);
        QCOMPARE(output.value(3), u"save done"_s);
        const QStringList kept = recoveredFiles();
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept.at(0).endsWith(u"/data.mdb-journal"_s));
        QCOMPARE(TestDatabase::fileHash(recovered() + u'/' + kept.at(0)), journalBytes);
        QCOMPARE(QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"data.mdb"_s});
        // Every later start is an ordinary one.
        QCOMPARE(startUp(), (QStringList{u"window 1 資料: 1 of 1"_s, u"save done"_s}));
    }

    // A journal from another database beside a good file: applying it would turn the file
    // into that other database. It is told apart by the file's change counter and never
    // applied; file and journal keep their bytes, and the message names the journal.
    void foreignJournalNeverDestroysTheFile() {
        TestDatabase::create(dataFile(), TestDatabase::numbered(3));
        const QString other = scratch_->path() + u"/other.mdb"_s;
        makeHotPair(other, "CREATE TABLE data (" + nineColumns().toUtf8() + ");", 40);
        QVERIFY(QFile::copy(other + u"-journal"_s, journal()));
        startRefusesForeign(journal());
    }

    // The file's own journal, but what the rollback leaves fails the check (here a trigger
    // on `data`): the rollback ran under copies, and file and journal are put back exactly
    // as they were found; the message names the journal and where the copies are.
    void failedRollbackIsPutBack() {
        makeHotPair(dataFile(),
                    "CREATE TABLE data (" + nineColumns().toUtf8() +
                        "); CREATE TRIGGER keep BEFORE DELETE ON data BEGIN SELECT 1; END;",
                    3);
        const QByteArray fileBytes = TestDatabase::fileHash(dataFile());
        const QByteArray journalBytes = TestDatabase::fileHash(journal());

        const QStringList output = startUp();
        QVERIFY2(output.value(0).startsWith(u"message 16 "_s), qPrintable(output.join(u'\n')));
        QVERIFY2(output.at(0).contains(journal()), qPrintable(output.at(0)));
        QVERIFY2(output.at(0).contains(recovered()), qPrintable(output.at(0)));
        QVERIFY2(output.at(0).contains(u"keep"_s), qPrintable(output.at(0)));
        QCOMPARE(output.value(1), u"window 0 "_s);
        QCOMPARE(TestDatabase::fileHash(dataFile()), fileBytes);
        QCOMPARE(TestDatabase::fileHash(journal()), journalBytes);
        // Each attempt to open (start-up, then the save, then the next start) is guarded,
        // and all keep the one set of copies of what they found.
        QCOMPARE(startUp().value(0), output.at(0));
        QStringList kept = recoveredFiles();
        kept.sort();
        QCOMPARE(kept.size(), 2);
        QVERIFY(kept.at(0).endsWith(u"/data.mdb"_s));
        QVERIFY(kept.at(1).endsWith(u"/data.mdb-journal"_s));
        QCOMPARE(TestDatabase::fileHash(recovered() + u'/' + kept.at(0)), fileBytes);
        QCOMPARE(TestDatabase::fileHash(recovered() + u'/' + kept.at(1)), journalBytes);
    }

    // A write-ahead log from another database: SQLite would read its frames as pages of the
    // file beside it, whatever journal mode that file's header names, and the switch back
    // to the rollback journal would write them in; the file would pass every check with
    // the other file's rows mixed into its own. It is told apart and never applied.
    void foreignLogIsNeverApplied_data() {
        QTest::addColumn<bool>("walFile");
        QTest::addColumn<int>("after");
        QTest::newRow("beside a WAL file, page 1 in the log") << true << 50;
        QTest::newRow("beside a rollback-journal file, page 1 in the log") << false << 50;
        QTest::newRow("beside a WAL file, a log of another page count") << true << 0;
    }

    void foreignLogIsNeverApplied() {
        QFETCH(bool, walFile);
        QFETCH(int, after);
        TestDatabase::create(dataFile(), TestDatabase::numbered(3));
        if (walFile) execSql(dataFile(), "PRAGMA journal_mode = WAL;");
        const QString other = scratch_->path() + u"/other.mdb"_s;
        makeLeftLog(other, TestDatabase::schema().toUtf8(), 400, after);
        QVERIFY(QFile::copy(other + u"-wal"_s, log()));
        startRefusesForeign(log());
    }

    // The file's own log, as a killed writer leaves it: applied under copies, checked, the
    // file back in the rollback journal, and the copies gone again.
    void ownLogIsApplied_data() {
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("window");
        QTest::newRow("rows added, page 1 in the log") << 200 << u"window 203 資料: 1 of 203"_s;
        QTest::newRow("a row changed, page 1 not in the log") << 0 << u"window 3 資料: 1 of 3"_s;
    }

    void ownLogIsApplied() {
        QFETCH(int, after);
        QFETCH(QString, window);
        makeLeftLog(dataFile(), TestDatabase::schema().toUtf8(), 3, after);
        QVERIFY(QFile::exists(log()));
        const QStringList output = startUp();
        QCOMPARE(output, (QStringList{window, u"save done"_s}));
        QCOMPARE(QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"data.mdb"_s});
        if (after == 0) {
            QCOMPARE(TestDatabase::queryText(dataFile(), u"SELECT TP FROM data WHERE rowid = 1"_s),
                     u"in the log"_s);
        }
        QCOMPARE(recoveredFiles(), QStringList());
    }

    // The file's own journal, as a power cut leaves it: rolled back, checked, and the copies
    // taken before go again.
    void ownHotJournalRollsBackAndLeavesNoCopies() {
        makeHotPair(dataFile(), TestDatabase::schema().toUtf8(), 3);
        const QStringList output = startUp();
        QCOMPARE(output, (QStringList{u"window 3 資料: 1 of 3"_s, u"save done"_s}));
        QVERIFY(!QFile::exists(journal()));
        QCOMPARE(recoveredFiles(), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_ForeignFiles)
#include "tst_ForeignFiles.moc"
