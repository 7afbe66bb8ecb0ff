/*
 * Checks the quoted search text column='value' in both directions. FindCriterion::parse turns it
 * into a column number and a plain value, or into nothing when the form is wrong; build writes
 * such text, and parse must read back exactly what build was given. Each test function runs once
 * per row of the table its _data function fills.
 */
#include <QTest>

using namespace Qt::StringLiterals;

#include "ContactColumns.h"
#include "FindCriterion.h"

using corvilo::data::FindCriterion;

class tst_FindCriterion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // On rows with valid false the column and value are fillers: parse() returns before it fetches
    // them.
    void parse_data() {
        QTest::addColumn<QString>("criterion");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("value");

        QTest::newRow("lower-case name") << u"cname='王小明'"_s << true << 0 << u"王小明"_s;
        QTest::newRow("upper-case name") << u"EMAIL='a@b.c'"_s << true << 6 << u"a@b.c"_s;
        // Blanks around the name and the quoted text are dropped, the one between the quotes
        // stays.
        QTest::newRow("mixed case, blanks") << u" Tp = '02 1234'  "_s << true << 5 << u"02 1234"_s;
        QTest::newRow("doubled quote") << u"ename='O''Brien'"_s << true << 1 << u"O'Brien"_s;
        // Of the six quotes the outer two delimit; the four between are two doubled pairs, so two
        // quotes remain.
        QTest::newRow("only quotes") << u"icq=''''''"_s << true << 7 << u"''"_s;
        QTest::newRow("empty text") << u"icq=''"_s << true << 7 << QString();
        QTest::newRow("sql-looking text")
            << u"cname='x'' OR 1=1 --'"_s << true << 0 << u"x' OR 1=1 --"_s;
        QTest::newRow("wildcards stay literal") << u"cname='%_\\'"_s << true << 0 << u"%_\\"_s;
        QTest::newRow("equals inside text") << u"cname='a=b'"_s << true << 0 << u"a=b"_s;
        QTest::newRow("unknown column") << u"nickname='x'"_s << false << 0 << QString();
        QTest::newRow("no equals") << u"cname"_s << false << 0 << QString();
        QTest::newRow("unquoted") << u"cname=x"_s << false << 0 << QString();
        QTest::newRow("unterminated") << u"cname='x"_s << false << 0 << QString();
        // An undoubled quote ends the text after a, and the leftover b' makes the whole criterion
        // invalid.
        QTest::newRow("single quote inside") << u"cname='a'b'"_s << false << 0 << QString();
        QTest::newRow("trailing words") << u"cname='a' or tp='1'"_s << false << 0 << QString();
        QTest::newRow("empty") << QString() << false << 0 << QString();
    }

    void parse() {
        QFETCH(QString, criterion);
        QFETCH(bool, valid);
        const auto parsed = FindCriterion::parse(criterion);
        QCOMPARE(parsed.has_value(), valid);
        if (!valid) return;
        QFETCH(int, column);
        QFETCH(QString, value);
        QCOMPARE(parsed->column, column);
        QCOMPARE(parsed->value, value.isNull() ? u""_s : value);
        // QString compares null and empty as equal, so the comparison above would let a null value
        // through.
        QVERIFY(!parsed->value.isNull());
    }

    void buildRoundTrips_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << u"Mary"_s;
        QTest::newRow("quotes") << u"'O''Neil'"_s;
        QTest::newRow("blanks only") << u"   "_s;
        // Every quote needs doubling, so the criterion holds 200,000 quotes between its outer two.
        QTest::newRow("long") << QString(100'000, u'\'');
    }

    void buildRoundTrips() {
        QFETCH(QString, value);
        using namespace corvilo::data;
        for (const int column : {kCName, kEName, kTp, kEmail, kIcq}) {
            const QString name = kColumnNames[static_cast<size_t>(column)].toString().toLower();
            const auto parsed = FindCriterion::parse(FindCriterion::build(name, value));
            QVERIFY(parsed);
            QCOMPARE(parsed->column, column);
            QCOMPARE(parsed->value, value);
        }
    }
};

QTEST_APPLESS_MAIN(tst_FindCriterion)
#include "tst_FindCriterion.moc"
