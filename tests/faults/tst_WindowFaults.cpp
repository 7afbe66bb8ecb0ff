#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <optional>

#include "DriverProcess.h"
#include "MessageBoxRecorder.h"
#include "RequiredComponent.h"
#include "TestDatabase.h"
#include "WindowsPath.h"
#include "frmmain.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;

// Faults and bad input met through the real window: a save the store refuses shows the
// save-failure message, keeps what was typed, loses nothing already stored, and the
// window saves again once the fault is gone.
class tst_WindowFaults : public QObject {
    Q_OBJECT

private:
    std::optional<MessageBoxRecorder> messages_;
    // Assigning a new window builds it before the old one is destroyed, so both exist for a moment
    // when a test reopens the data file this way.
    std::unique_ptr<frmmain> window_;

    static QString saveFailure() { return u"發生錯誤!請檢查輸入的數據!"_s; }
    static QString dataFile() {
        return corvilo::platform::WindowsPath::toNative(u"C:\\Corvilo\\Data\\data.mdb"_s);
    }

    // Empty means there is nothing to unmount; cleanup() goes by this alone.
    QString mounted_;  // a small tmpfs holding the data folder, when one is mounted

    // Mounts a 1 MB tmpfs on the data folder; false when this system does not allow it.
    bool mountSmallDisk(QString& why) {
        const QString folder = QFileInfo(dataFile()).path();
        QProcess mount;
        mount.start(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m"_s, u"tmpfs"_s, folder});
        // A mount program that cannot be started also makes waitForFinished() return false, so it
        // counts as not allowed.
        const bool done = mount.waitForFinished(10000) &&
                          mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
        why = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
        // Set as soon as the mount succeeds, so that cleanup() unmounts it even when a later step
        // of the test fails.
        if (done) mounted_ = folder;
        return done;
    }

    // Takes every block left on the small disk.
    void fillSmallDisk() {
        QFile filler(mounted_ + u"/filler"_s);
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(512, 'f');
        // The flush hands each block to the file system at once; without it a full disk would go
        // unnoticed while QFile buffers. The loop ends at the first short write or failed flush,
        // after at most 2048 blocks of 512 bytes on 1 MB.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }

    void openWindow(const std::vector<TestDatabase::Row>& rows, bool onSmallDisk = false,
                    const QString& thenSql = QString()) {
        QDir(corvilo::platform::WindowsPath::prefix()).removeRecursively();
        QVERIFY(QDir().mkpath(QFileInfo(dataFile()).path()));
        if (onSmallDisk) {
            QString why;
            if (!mountSmallDisk(why)) {
                CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(u"mount"_s), u"mount"_s);
                QSKIP(qPrintable(u"mounting a small tmpfs is not permitted here: "_s + why));
            }
        }
        TestDatabase::create(dataFile(), rows);
        if (!thenSql.isEmpty()) TestDatabase::exec(dataFile(), thenSql);
        window_ = std::make_unique<frmmain>();
        window_->show();
        QVERIFY(messages_->requests().empty());
    }

    // Replaces a box's text as typing does: select all, then an input method's commit.
    void type(int column, const QString& text) {
        QWidget* box = window_->field(column);
        // A cast that does not fit gives null, so only the box's own kind is selected. Without the
        // selection the commit would be inserted beside the old text instead of replacing it.
        if (auto* line = qobject_cast<QLineEdit*>(box)) line->selectAll();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) plain->selectAll();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(box, &commit);
    }

    // Edits the current record's column and saves; true when no message was shown.
    bool editAndSave(int column, const QString& text) {
        // Earlier messages are dropped so that the answer speaks for this edit alone.
        messages_->clear();
        window_->RunRecordCommand(RecordCommand::Edit);
        type(column, text);
        window_->RunRecordCommand(RecordCommand::Save);
        return messages_->requests().empty();
    }

    // The save-failure message, and the window still editing what was typed.
    void expectRefusedAndKept(int column, const QString& typed) {
        // This check comes first because front() on an empty list is undefined. Only the first
        // message is compared here; callers that expect exactly one count them.
        QVERIFY(!messages_->requests().empty());
        QCOMPARE(messages_->requests().front().text, saveFailure());
        QCOMPARE(messages_->requests().front().style, 16);
        QCOMPARE(messages_->requests().front().title, u"Corvilo"_s);
        // The window's state, the pending edit and the box's text must all survive, or a second
        // Save could not store the change without retyping.
        QVERIFY(window_->isEditState());
        QVERIFY(window_->Adodc1().hasPendingEdit());
        QCOMPARE(window_->fieldText(column), typed);
    }

private Q_SLOTS:
    // Runs before each data row as well, so no message carries over from one row to the next.
    void init() { messages_.emplace(); }

    void cleanup() {
        // The window goes first: it may still use the recorder, and a data file still open would
        // keep the small disk busy and make umount fail. Write permission is restored before the
        // next test has to replace the file.
        window_.reset();
        messages_.reset();
        TestDatabase::makeWritable(dataFile());
        if (!mounted_.isEmpty()) QProcess::execute(u"umount"_s, {mounted_});
        mounted_.clear();
    }

    void saveRefusedWhileTheFileIsUnusable_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("turned read-only") << u"read-only"_s;
        QTest::newRow("deleted") << u"deleted"_s;
        QTest::newRow("replaced by another file") << u"replaced"_s;
        QTest::newRow("held by another program") << u"held"_s;
        QTest::newRow("disk full") << u"full"_s;
    }

    void saveRefusedWhileTheFileIsUnusable() {
        QFETCH(QString, fault);
        openWindow(TestDatabase::numbered(3), fault == u"full");
        window_->RunRecordCommand(RecordCommand::Next);  // record 2
        QCOMPARE(window_->statusText(), u"資料: 2 of 3"_s);
        const QByteArray before = TestDatabase::fileHash(dataFile());
        const QString moved = dataFile() + u".moved"_s;
        DriverProcess holder(QStringLiteral(CORVILO_FAULT_DRIVER));

        window_->RunRecordCommand(RecordCommand::Edit);
        // Long enough to need pages the full disk does not have.
        const int column = fault == u"full" ? 8 : 0;
        const QString typed = fault == u"full" ? QString(60000, u'滿') : u"changed"_s;
        type(column, typed);
        if (fault == u"full") {
            fillSmallDisk();
        } else if (fault == u"read-only") {
            if (!TestDatabase::makeReadOnly(dataFile())) {
                CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(u"chattr"_s),
                                          u"chattr (e2fsprogs)"_s);
                QSKIP("this file system cannot make a file refuse writes");
            }
        } else if (fault == u"held") {
            QVERIFY(holder.start());
            QCOMPARE(holder.ask(u"open "_s + dataFile()), u"opened"_s);
            holder.send({u"hold 3000"_s});
            QCOMPARE(holder.nextLine(), u"held"_s);
        } else {
            QVERIFY(QFile::rename(dataFile(), moved));
            if (fault == u"replaced") TestDatabase::create(dataFile(), TestDatabase::numbered(5));
        }
        QElapsedTimer waited;
        waited.start();
        window_->RunRecordCommand(RecordCommand::Save);
        expectRefusedAndKept(column, typed);
        for (const auto& request : messages_->requests()) QCOMPARE(request.style, 16);
        if (fault == u"held") {
            // One wait for the other program's lock and one refusal: no second wait, and
            // no second message, from reading the rows again.
            QCOMPARE(messages_->requests().size(), std::size_t(1));
            QVERIFY2(waited.elapsed() < 4000, qPrintable(QString::number(waited.elapsed())));
        }

        // Nothing stored was lost or changed.
        const QString original = fault == u"deleted" || fault == u"replaced" ? moved : dataFile();
        holder.quit();
        QCOMPARE(TestDatabase::fileHash(original), before);

        // The fault gone, the window saves again: a new contact, then a change.
        if (fault == u"read-only") TestDatabase::makeWritable(dataFile());
        if (fault == u"deleted") QVERIFY(QFile::rename(moved, dataFile()));
        if (fault == u"full") QVERIFY(QFile::remove(mounted_ + u"/filler"_s));
        messages_->clear();
        if (fault == u"replaced") {
            // Another file stands there: the change was meant for the one moved away.
            window_->RunRecordCommand(RecordCommand::Save);
            QCOMPARE(messages_->requests().size(), std::size_t(1));
            window_->RunRecordCommand(RecordCommand::Cancel);
        } else {
            // The typed change, kept through the refusal, is stored now.
            window_->RunRecordCommand(RecordCommand::Save);
            QVERIFY2(
                messages_->requests().empty(),
                qPrintable(messages_->requests().empty() ? QString()
                                                         : messages_->requests().front().text));
            QCOMPARE(window_->statusText(), u"資料: 2 of 3"_s);
            QCOMPARE(window_->fieldText(column), typed);
        }
        messages_->clear();
        window_->RunRecordCommand(RecordCommand::Add);
        type(0, u"after"_s);
        window_->RunRecordCommand(RecordCommand::Save);
        QVERIFY2(messages_->requests().empty(),
                 qPrintable(messages_->requests().empty() ? QString()
                                                          : messages_->requests().front().text));
        const int count = fault == u"replaced" ? 6 : 4;
        QCOMPARE(window_->statusText(), u"資料: %1 of %1"_s.arg(count));
        window_->RunRecordCommand(RecordCommand::First);
        QVERIFY2(editAndSave(1, u"changed later"_s),
                 qPrintable(messages_->requests().empty() ? QString()
                                                          : messages_->requests().front().text));
        QCOMPARE(window_->statusText(), u"資料: 1 of %1"_s.arg(count));
        QCOMPARE(TestDatabase::queryText(dataFile(),
                                         u"SELECT CNAME FROM data ORDER BY rowid DESC LIMIT 1"_s),
                 u"after"_s);
        QCOMPARE(
            TestDatabase::queryText(dataFile(), u"SELECT ENAME FROM data ORDER BY rowid LIMIT 1"_s),
            u"changed later"_s);
        QCOMPARE(TestDatabase::countRows(dataFile()), count);
        if (fault == u"replaced") QCOMPARE(TestDatabase::fileHash(moved), before);
    }

    // Another program holds the file locked for a long write while the window is idle: the
    // window's watch for changes does not wait for the lock, so the window keeps answering,
    // and the change shows once the lock is gone.
    // The same while the window still maps the positions of a large file with deletes
    // between events.
    void anotherProgramsLongWriteDoesNotHoldTheWindow_data() {
        QTest::addColumn<bool>("mapping");
        QTest::newRow("idle") << false;
        QTest::newRow("mapping a file with deletes") << true;
    }

    void anotherProgramsLongWriteDoesNotHoldTheWindow() {
        QFETCH(bool, mapping);
        if (mapping) {
            openWindow(TestDatabase::numbered(60000), false,
                       u"DELETE FROM data WHERE rowid % 10 = 0"_s);
            // One row a turn: the map of the file stays unfinished while the lock lasts.
            window_->Adodc1().setBuildSliceRows(1);
            window_->RunRecordCommand(RecordCommand::First);
        } else {
            openWindow(TestDatabase::numbered(3));
        }
        DriverProcess other(QStringLiteral(CORVILO_FAULT_DRIVER));
        QVERIFY(other.start());
        QCOMPARE(other.ask(u"open "_s + dataFile()), u"opened"_s);
        QCOMPARE(other.ask(u"add outside 0"_s), u"done"_s);
        other.send({u"hold 2500"_s});
        QCOMPARE(other.nextLine(), u"held"_s);
        QCOMPARE(window_->Adodc1().positionsComplete(), !mapping);
        // The longest the event loop is held while the lock lasts.
        QElapsedTimer held;
        held.start();
        qint64 last = 0;
        qint64 longest = 0;
        while (held.elapsed() < 1500) {
            QTest::qWait(10);
            longest = std::max(longest, held.elapsed() - last);
            last = held.elapsed();
        }
        QVERIFY2(longest < 500, qPrintable(QString::number(longest)));
        QTRY_COMPARE_WITH_TIMEOUT(window_->statusText(),
                                  mapping ? u"資料: 1 of 54001"_s : u"資料: 1 of 4"_s, 5000);
        QVERIFY(messages_->requests().empty());
        other.quit();
    }

    // What the user types, as the window stores it: exactly, or refused as a whole.
    void typedValues_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stored");
        QTest::newRow("100,000 characters of name") << 0 << QString(100'000, u'長') << false;
        QTest::newRow("100,000 characters of remark") << 8 << QString(100'000, u'長') << false;
        QTest::newRow("255 characters of name") << 0 << QString(255, u'名') << true;
        QTest::newRow("65,535 characters of remark") << 8 << QString(65535, u'註') << true;
        QTest::newRow("control characters") << 4 << u"a\tb\x01\x1b[0m\x7f"_s << true;
        // The length is given because fromUtf16() would otherwise stop at U+0000 and return one
        // character instead of three.
        QTest::newRow("U+0000 inside a name") << 0 << QString::fromUtf16(u"前\u0000後", 3) << true;
        // A length count that ends at U+0000 would see an empty value here and let all 100,001
        // characters through.
        QTest::newRow("U+0000 hiding 100,000 more")
            << 1 << (QString(1, QChar(u'\0')) + QString(100'000, u'x')) << false;
        QTest::newRow("lines in the remark") << 8 << u"first\nsecond\n\nfourth"_s << true;
        QTest::newRow("right-to-left") << 4 << u"\u202Eשלום\u202C مرحبا"_s << true;
        QTest::newRow("combining marks") << 1 << u"Z\u0336\u0337e\u0301\u0301"_s << true;
    }

    void typedValues() {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(bool, stored);
        openWindow(TestDatabase::numbered(2));
        const QByteArray before = TestDatabase::fileHash(dataFile());
        window_->RunRecordCommand(RecordCommand::Add);
        type(column, text);
        // Checked before saving, so that text altered by the box itself is not mistaken for a
        // fault in storing it.
        QCOMPARE(window_->fieldText(column), text);
        window_->RunRecordCommand(RecordCommand::Save);
        if (!stored) {
            expectRefusedAndKept(column, text);
            QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
            window_->RunRecordCommand(RecordCommand::Cancel);
            // Cancelling the Add returns to the record shown before it, and the count is still 2.
            QCOMPARE(window_->statusText(), u"資料: 1 of 2"_s);
            QCOMPARE(TestDatabase::fileHash(dataFile()), before);
            return;
        }
        QVERIFY2(messages_->requests().empty(),
                 qPrintable(messages_->requests().empty() ? QString()
                                                          : messages_->requests().front().text));
        QCOMPARE(window_->statusText(), u"資料: 3 of 3"_s);
        QCOMPARE(window_->fieldText(column), text);
        // A window opened afresh shows exactly what was typed.
        window_ = std::make_unique<frmmain>();
        // The added contact is the last of three, and a new window does not start there.
        window_->RunRecordCommand(RecordCommand::Last);
        QCOMPARE(window_->fieldText(column), text);
    }

    // Bytes another program stored that are not UTF-8: shown, and kept unless edited.
    void invalidUtf8IsShownAndKept() {
        openWindow(TestDatabase::numbered(1));
        TestDatabase::exec(
            dataFile(),
            u"UPDATE data SET ADDRESS = CAST(X'FF41FE' AS TEXT), REMARK = CAST(X'C0AF' AS TEXT)"_s);
        // The bytes were written behind the open window's back, so a new one is needed to read
        // them. FF and FE never occur in UTF-8, which is why the box shows U+FFFD around the A.
        window_ = std::make_unique<frmmain>();
        QVERIFY(window_->fieldText(4).contains(u'A'));
        QVERIFY(window_->fieldText(4).contains(QChar(0xFFFD)));
        QVERIFY(editAndSave(0, u"renamed"_s));
        // Saving a name must leave the untouched columns alone. Had the address been written back
        // from its box, FF41FE would have become EFBFBD41EFBFBD.
        QCOMPARE(TestDatabase::queryText(
                     dataFile(),
                     u"SELECT hex(ADDRESS) || '/' || hex(REMARK) || '/' || CNAME FROM data"_s),
                 u"FF41FE/C0AF/renamed"_s);
        // Edited, the value is written as shown.
        QVERIFY(editAndSave(4, window_->fieldText(4) + u"!"_s));
        QCOMPARE(TestDatabase::queryText(dataFile(), u"SELECT ADDRESS FROM data"_s),
                 window_->fieldText(4));
        // The remark was not edited in either save, so its original bytes are still there.
        QCOMPARE(TestDatabase::queryText(dataFile(), u"SELECT hex(REMARK) FROM data"_s), u"C0AF"_s);
    }
};

// Widgets need a QApplication, which this macro creates when QtWidgets is in use; the guiless
// variant would not.
QTEST_MAIN(tst_WindowFaults)
#include "tst_WindowFaults.moc"
