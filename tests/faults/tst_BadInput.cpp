/*
 * Drives RecordCursor against a small SQLite file with text and bytes chosen to break length
 * limits, encodings and quoting. init() writes a fresh two-row file before each data row, so no
 * case sees what another left behind. Accepted values go in through one cursor and are read back
 * through another, which proves they reached the file. Refused values are judged by the file's
 * hash, and undecodable bytes are planted with plain SQL, then edited around through the cursor.
 */
#include <QTemporaryDir>
#include <QTest>

#include "RecordCursor.h"
#include "TestDatabase.h"

using namespace corvilo::test;

using namespace Qt::StringLiterals;
using corvilo::data::kColumnCount;
using corvilo::data::RecordCursor;

// Values no form would check: huge ones, control characters, U+0000, right-to-left and
// combining text, bytes that are not UTF-8. Each is either stored and read back exactly,
// or refused with the file unchanged.
class tst_BadInput : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path_;

    // `times` counts pieces, not QChars: an emoji is a surrogate pair, so 255 of them give a
    // QString of size 510.
    static QString repeated(const QString& piece, int times) {
        QString text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    }

    // Stores `value` in `column` of a new row through the cursor; true when it was stored.
    bool store(int column, const QString& value, QString* error = nullptr) {
        RecordCursor cursor;
        if (!cursor.open(path_)) return false;
        if (!cursor.addNew() || !cursor.setValue(column, value)) return false;
        const auto saved = cursor.update();
        // `error` is filled only when update() refuses; a failed open, addNew or setValue returns
        // false and leaves it untouched.
        if (!saved && error) *error = saved.error();
        return bool(saved);
    }

    // The value of `column` of the last row, as a fresh cursor reads it.
    QString readBack(int column) {
        RecordCursor cursor;
        // The marker equals none of the tested values, so a file that cannot be opened or has no
        // rows fails the comparison instead of passing as empty text.
        if (!cursor.open(path_) || !cursor.moveLast()) return u"<no row>"_s;
        return cursor.value(column);
    }

private Q_SLOTS:
    void init() {
        path_ = dir_.filePath(u"data.mdb"_s);
        TestDatabase::create(path_, TestDatabase::numbered(2));
    }

    void valuesAreStoredAndReadBackExactly_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("value");
        QTest::newRow("255 characters, the limit") << 0 << QString(255, u'名');
        QTest::newRow("255 characters outside the BMP") << 1 << repeated(u"😀"_s, 255);
        // In UTF-8 this is 65535 × 3 = 196,605 bytes, so a limit counted in bytes would wrongly
        // refuse it.
        QTest::newRow("65,535 characters of remark") << 8 << QString(65535, u'註');
        QTest::newRow("tab, CR, LF, ESC, DEL") << 4 << u"a\tb\r\nc\x1b[31md\x7f"_s;
        QTest::newRow("every C0 control") << 8 << [] {
            QString text;
            // Starts at 1 and gives 31 characters; U+0000 has rows of its own below.
            for (char16_t c = 1; c < 0x20; ++c) text += QChar(c);
            return text;
        }();
        // The length 3 is needed: without it fromUtf16 would stop at the U+0000 and keep one
        // character.
        QTest::newRow("U+0000 inside") << 0 << QString::fromUtf16(u"前\u0000後", 3);
        QTest::newRow("U+0000 alone") << 5 << QString(1, QChar(u'\0'));
        QTest::newRow("U+0000 at the end of a remark") << 8 << (QString(100, u'x') + QChar(u'\0'));
        QTest::newRow("right-to-left with marks")
            << 4 << u"\u202Eשלום עולם\u202C (مرحبا) \u200F123"_s;
        QTest::newRow("combining marks") << 1 << u"e\u0301\u0301\u0301 Zalgo Z\u0336\u0337\u0338"_s;
        // One letter with 254 marks may display as a single character, yet it counts as 1 + 254 =
        // 255 towards the limit.
        QTest::newRow("255 combining code points") << 1 << (u"a"_s + QString(254, QChar(0x0301)));
        QTest::newRow("unpaired surrogate") << 2 << QString(1, QChar(0xD800));
        QTest::newRow("BOM and zero-width") << 6 << u"\uFEFFa\u200Bb@\u2060c"_s;
        QTest::newRow("quotes and SQL") << 0 << u"'); DROP TABLE data; --"_s;
        QTest::newRow("empty text is not NULL") << 3 << u""_s;
    }

    void valuesAreStoredAndReadBackExactly() {
        QFETCH(int, column);
        QFETCH(QString, value);
        QString error;
        QVERIFY2(store(column, value, &error), qPrintable(error));
        QString expected = value;
        // UTF-8 cannot hold a lone surrogate; Qt's encoder writes "?" in its place.
        if (expected.size() == 1 && expected.at(0).isSurrogate()) expected = u"?"_s;
        const QString back = readBack(column);
        QCOMPARE(back.size(), expected.size());
        QCOMPARE(back, expected);
        // QString's == treats null and empty as equal, so only this line tells a stored empty text
        // from NULL.
        QCOMPARE(back.isNull(), expected.isNull());
        // Two rows from init() plus the one added by store().
        QCOMPARE(TestDatabase::countRows(path_), 3);
    }

    void valuesOverTheLimitsAreRefused_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("value");
        for (int column = 0; column < kColumnCount; ++column) {
            QTest::addRow("100,000 characters in column %d", column)
                << column << QString(100'000, u'長');
        }
        // One more than the accepted 255. Together the two rows pin the limit to code points: 510
        // UTF-16 units pass, 512 do not.
        QTest::newRow("256 characters outside the BMP") << 1 << repeated(u"😀"_s, 256);
        QTest::newRow("65,536 characters of remark") << 8 << QString(65536, u'x');
        // A length count that stops at U+0000 would see nothing here and let the value through.
        QTest::newRow("100,000 characters after U+0000")
            << 0 << (QString(1, QChar(u'\0')) + QString(100'000, u'長'));
        QTest::newRow("remark longer than its limit after U+0000")
            << 8 << (u"x"_s + QChar(u'\0') + QString(65535, u'x'));
    }

    void valuesOverTheLimitsAreRefused() {
        QFETCH(int, column);
        QFETCH(QString, value);
        // Taken before the cursor opens the file, so the final comparison also covers opening and
        // closing it.
        const QByteArray before = TestDatabase::fileHash(path_);
        RecordCursor cursor;
        QVERIFY(cursor.open(path_));
        QVERIFY(cursor.setBookmark(2));
        // setValue() accepts the oversized text; the refusal comes from update().
        QVERIFY(cursor.setValue(column, value));
        const auto saved = cursor.update();
        QVERIFY(!saved);
        QVERIFY(!saved.error().isEmpty());
        // A refused save must keep the user's edit pending; it is reload() that drops it and
        // brings back the stored r2.
        QVERIFY(cursor.hasPendingEdit());
        QVERIFY(cursor.reload());
        QVERIFY(cursor.setBookmark(2));
        QCOMPARE(cursor.value(column), TestDatabase::row(u"r2"_s)[static_cast<size_t>(column)]);
        // The same value again as a new row, since inserting must refuse it just as updating does.
        QVERIFY(cursor.addNew());
        QVERIFY(cursor.setValue(column, value));
        QVERIFY(!cursor.update());
        cursor.close();
        QCOMPARE(TestDatabase::fileHash(path_), before);
    }

    // Another program stored bytes that are not UTF-8. They are shown (with U+FFFD), found
    // by nothing that would need them decoded, and left alone unless that value is edited.
    void invalidUtf8FromAnotherProgram_data() {
        QTest::addColumn<QString>("hex");
        QTest::newRow("lone continuation bytes") << u"80BF80"_s;
        QTest::newRow("overlong slash") << u"C0AF"_s;
        QTest::newRow("cut-off three-byte sequence") << u"E4B8"_s;
        QTest::newRow("encoded surrogate") << u"EDA080"_s;
        // The space has to go: SQLite rejects it inside X'...', and hex() returns none to compare
        // with.
        QTest::newRow("Big5 text") << u"B3AFA46A A4E5"_s.remove(u' ');
        QTest::newRow("bytes past U+10FFFF") << u"F4908080"_s;
        QTest::newRow("NUL then garbage") << u"0041FF"_s;
    }

    void invalidUtf8FromAnotherProgram() {
        QFETCH(QString, hex);
        for (int column = 0; column < kColumnCount; ++column) {
            const QString name =
                corvilo::data::kColumnNames[static_cast<size_t>(column)].toString();
            // CAST of a blob to TEXT keeps the bytes as they are, without checking that they are
            // valid UTF-8.
            TestDatabase::exec(
                path_,
                u"UPDATE data SET %1 = CAST(X'%2' AS TEXT) WHERE rowid = 1"_s.arg(name, hex));
        }
        RecordCursor cursor;
        QVERIFY(cursor.open(path_));
        for (int column = 0; column < kColumnCount; ++column)
            QVERIFY(!cursor.value(column).isNull());
        // Checks only that the search runs without error, not that it matches; it may end past the
        // last row, hence the moveFirst() before editing.
        QVERIFY(
            cursor.find(u"cname='%1'"_s.arg(cursor.value(0)), RecordCursor::Direction::Forward));
        // Editing one value rewrites that one only.
        QVERIFY(cursor.moveFirst());
        QVERIFY(cursor.setValue(5, u"02-1234"_s));
        QVERIFY(cursor.update());
        // Reloads so that the value compared next comes from the file, not from the edit just
        // made.
        QVERIFY(cursor.reload());
        QCOMPARE(cursor.value(5), u"02-1234"_s);
        cursor.close();
        // Reads the first and last columns as raw bytes, for example 80BF80/80BF80. Writing back
        // the decoded text would show EFBFBD, the bytes of U+FFFD, instead.
        QCOMPARE(TestDatabase::queryText(
                     path_, u"SELECT hex(CNAME) || '/' || hex(REMARK) FROM data WHERE rowid = 1"_s),
                 hex + u'/' + hex);
    }
};

QTEST_GUILESS_MAIN(tst_BadInput)
#include "tst_BadInput.moc"
